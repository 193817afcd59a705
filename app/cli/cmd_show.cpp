// lexaro-cli show: the program of a file, written as the window saves it.

#include <cstdio>
#include <cstring>

#include "app/cli/cli_options.h"
#include "app/cli/commands.h"
#include "platform/notifier.h"
#include "project/number_forms.h"
#include "project/project_file.h"

namespace lexaro::cli {
namespace {

constexpr std::int16_t kDefaultPort = 0x378;

// A port selector: one to four hexadecimal digits (leading zeros allowed), 0 to FFFF.
bool ParsePort(std::string text, std::int16_t& port) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.erase(0, 2);
    const auto first = text.find_first_not_of('0');
    const std::size_t significant = first == std::string::npos ? 0 : text.size() - first;
    if (text.empty() || significant > 4) return false;
    constexpr std::uint32_t kNotHex = 0xFFFFFFFF;
    const std::uint32_t value = HexToIntDef(text, kNotHex);
    if (value == kNotHex) return false;
    port = static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
    return true;
}

int Show(const Arguments& args) {
    const ParsedArguments parsed = ParseArguments(args, {{"--port", true}});
    if (!parsed.error.empty()) return UsageError(kShowCommand, parsed.error);
    if (parsed.operands.size() != 1)
        return UsageError(kShowCommand,
                          parsed.operands.empty() ? "no FILE given" : "more than one FILE given");
    std::int16_t port = kDefaultPort;
    if (const auto text = parsed.Value("--port"); text && !ParsePort(*text, port))
        return UsageError(kShowCommand,
                          "--port wants a hexadecimal number from 0 to FFFF, not '" + *text + "'");

    TlxProgram program;
    if (!LoadProgramFile(program, parsed.operands[0])) return kExitBadInput;
    const bool written = WriteProjectText(program, port, [](std::string_view piece) {
        return std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size();
    });
    if (!written || std::fflush(stdout) != 0) {
        PrintError("cannot write the standard output: " + SystemErrorText(errno));
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace

const Command kShowCommand = {
    "show",
    "show FILE [--port HEX]",
    "write the program of FILE to standard output as Lexaro saves it",
    "Loads FILE exactly as the window does and writes the loaded program to standard output\n"
    "exactly as Lexaro saves a project: the port line, the loop line and one StateChange line\n"
    "per entry in sorted order, every line ended by CR LF.\n"
    "\n"
    "Options:\n"
    "  --port HEX  the output selector written on the port line, hexadecimal 0 to FFFF\n"
    "              (default 378; 0 is the USB relay board; 8000 and above are written\n"
    "              with the prefix FFFF)\n"
    "\n"
    "Exit status: 0 written, 1 standard output not writable, 2 bad usage or FILE missing\n"
    "or unreadable.\n",
    Show,
};

}  // namespace lexaro::cli
