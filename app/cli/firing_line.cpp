/*
 * Formats the seconds and the row into a stack buffer, then appends them to the line followed by
 * the relay digits.
 */
#include "app/cli/firing_line.h"

#include <charconv>

namespace lexaro::cli {

void AppendFiringColumns(std::string& line, double seconds, int row, RelayWord relays) {
    char buffer[64];
    char* end = std::to_chars(buffer, buffer + sizeof buffer, seconds < 0 ? 0.0 : seconds,
                              std::chars_format::fixed, 3)
                    .ptr;
    *end++ = ' ';
    end = std::to_chars(end, buffer + sizeof buffer, row).ptr;
    *end++ = ' ';
    line.append(buffer, end);
    // Bit 0 is relay 1, so relays 0x01 give "10000000" and 0x81 give "10000001".
    for (int relay = 0; relay < kRelayCount; ++relay) line += (relays >> relay) & 1 ? '1' : '0';
}

}  // namespace lexaro::cli
