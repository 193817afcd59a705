#pragma once

#include <optional>

#include "simulation/program_values.h"

namespace lexaro {

// The state a program's times of day and dates would have left the relays in by now.
struct CaughtUpState {
    RelayWord relays = 0;
    int last_row = -1;  // 0-based row of the last firing that counted
    DateTime last_at = 0;
};

// Dry-runs the program's time-of-day, sun and date entries (offsets count from a start that has
// not happened yet, so they are left out) from the midnight that began yesterday, or from the
// day of the earliest date before it, until just before now, starting from the given relays.
// None when none of them would have fired.
std::optional<CaughtUpState> CatchUp(const ProgramValues& program, DateTime now, RelayWord relays);

}  // namespace lexaro
