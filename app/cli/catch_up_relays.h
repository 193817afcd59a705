#pragma once

#include <optional>
#include <string>

#include "scheduling/pattern.h"

namespace lexaro {
class TlxProgram;
}

namespace lexaro::cli {

class CliRelays;

// What catching up did: the relays, the 1-based row that left them so, and when (local time).
struct CaughtUpRelays {
    RelayWord relays = 0;
    int row = 0;
    std::string at;
};

// Puts the relays where the program's times of day and dates would have left them by now, as
// if it had been running all along (after a power cut, say), and says so on stderr ("caught up:
// relays … as row … left them at …"). None when nothing would have fired yet.
std::optional<CaughtUpRelays> CatchUpRelays(const TlxProgram& program, CliRelays& relays);

}  // namespace lexaro::cli
