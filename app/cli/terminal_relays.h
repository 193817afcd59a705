#pragma once

#include "scheduling/pattern.h"

namespace lexaro::cli {

// The relays as lexaro-cli drives them while no output is connected: the state lives here,
// starts with every relay off, and the terminal shows it. Every pattern the run applies goes
// through ApplyToRelays, the one place a real relay output takes over.
class TerminalRelays {
  public:
    // Applies a fired pattern and returns the new relay state.
    RelayWord ApplyToRelays(PatternWord pattern) {
        RelayState = ApplyPattern(RelayState, pattern);
        return RelayState;
    }

  private:
    RelayWord RelayState = 0;
};

}  // namespace lexaro::cli
