#pragma once

#include <string>

#include "scheduling/pattern.h"

namespace lexaro::cli {

// Appends "2.000 1 10000000" to line: the seconds since the run started (three decimals), the
// 1-based row and relays 1 to 8 (1 on). No line end.
void AppendFiringColumns(std::string& line, double seconds, int row, RelayWord relays);

}  // namespace lexaro::cli
