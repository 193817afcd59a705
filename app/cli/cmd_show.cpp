// lexaro-cli show: the program of a file, written as the window saves it.

#include <cstdio>
#include <cstring>

#include "app/cli/cli_options.h"
#include "app/cli/cli_output.h"
#include "app/cli/commands.h"
#include "app/cli/program_json.h"
#include "platform/notifier.h"
#include "project/project_file.h"

namespace lexaro::cli {
namespace {

// The selector written on the port line when --port is absent; the help gives it as 378.
constexpr std::int16_t kDefaultPort = 0x378;

int Show(const Arguments& args) {
    // --port takes a value, while --json is a flag.
    const ParsedArguments parsed = ParseArguments(args, {{"--port", true}, {"--json", false}});
    if (!parsed.error.empty()) return UsageError(kShowCommand, parsed.error);
    if (parsed.operands.size() != 1)
        return UsageError(kShowCommand,
                          parsed.operands.empty() ? "no FILE given" : "more than one FILE given");
    std::int16_t port = kDefaultPort;
    // A --port value that does not parse is a usage error that quotes the rejected text; otherwise
    // it replaces the default.
    if (const auto text = parsed.Value("--port")) {
        const std::optional<std::int16_t> selector = ParsePortSelector(*text);
        if (!selector)
            return UsageError(
                kShowCommand,
                "--port wants a hexadecimal number from 0 to FFFF, not '" + *text + "'");
        port = *selector;
    }

    TlxProgram program;
    // LoadProgramFile has already reported the problem and named FILE, so only the status 2 is
    // left to return.
    if (!LoadProgramFile(program, parsed.operands[0])) return kExitBadInput;
    // Both output forms write through this lambda, which succeeds only when every byte of the
    // piece was written.
    const auto write = [](std::string_view piece) {
        return std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size();
    };
    // JSON is one object ended by a newline, while the project text is handed to write piece by
    // piece by WriteProjectText.
    const bool written = parsed.Has("--json")
                             ? write(ProgramJson(program, parsed.operands[0], port) + "\n")
                             : WriteProjectText(program, port, write);
    // A write that failed part way and a failed final flush both end with status 1, with the
    // reason taken from errno.
    if (!written || std::fflush(stdout) != 0) {
        PrintError("cannot write the standard output: " + SystemErrorText(errno));
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace

// Show runs this command: its one FILE operand is required, and --port changes only the port line
// that is written.
const Command kShowCommand = {
    "show",
    "show FILE [--port HEX] [--json]",
    "write the program of FILE to standard output as Lexaro saves it",
    "Loads FILE exactly as the window does and writes the loaded program to standard output\n"
    "exactly as Lexaro saves a project: the port line, the loop line, the Location line if\n"
    "any, and one StateChange line per entry in sorted order with its days=, sun= and kept\n"
    "unknown tokens, every line ended by CR LF. What the file holds that this version does\n"
    "not read (an unknown KEY=VALUE token, a bad value) goes to standard error with its line.\n"
    "\n"
    "Options:\n"
    "  --port HEX  the output selector written on the port line, hexadecimal 0 to FFFF\n"
    "              (default 378; 0 is the USB relay board; 8000 and above are written\n"
    "              with the prefix FFFF)\n"
    "  --json      the program as one JSON object instead: file, port, loop, location\n"
    "              (if any), and entries with row, start, kind, interval, iterations,\n"
    "              pattern and relays, and days and sun where set\n"
    "\n"
    "Exit status: 0 written, 1 standard output not writable, 2 bad usage or FILE missing\n"
    "or unreadable.\n",
    Show,
};

}  // namespace lexaro::cli
