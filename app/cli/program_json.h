#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lexaro {
class TlxProgram;
}

namespace lexaro::cli {

// The program as one JSON object (lexaro-cli show --json): the file's name, the port selector as
// the port line writes it, the loop flag and the entries in sorted order.
std::string ProgramJson(const TlxProgram& program, const std::string& file, std::int16_t port);

// A pattern as eight characters, relay 1 first: 1 on, 0 off, - left alone, ~ inverted.
std::string PatternText(std::uint32_t pattern);
// The other way round, as set takes RELAYS: eight characters of 1, 0, - and ~, relay 1 first;
// relays 9 to 16 are left alone. None for anything else.
std::optional<std::uint32_t> ParsePatternText(std::string_view text);

}  // namespace lexaro::cli
