// lexaro-cli set: switches the relays once by hand, as the window's buttons and keys do.

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/cli_options.h"
#include "app/cli/cli_output.h"
#include "app/cli/commands.h"
#include "app/cli/program_json.h"
#include "app/cli/run_report.h"
#include "platform/notifier.h"

namespace lexaro::cli {
namespace {

// A word of eight relay characters. RELAYS may begin with "-" ("-1------"), so such a word is
// taken as RELAYS, not as an option.
bool LooksLikeRelays(const std::string& arg) {
    // A word counts as RELAYS only when it has exactly kRelayCount characters, each one of 1, 0, -
    // or ~; "--port" has six characters and so stays an option, while "--------" is taken as
    // RELAYS.
    return arg.size() == kRelayCount && arg.find_first_not_of("10-~") == std::string::npos;
}

int Set(const Arguments& args) {
    // The words are sorted before parsing so that ParseArguments never sees a RELAYS word starting
    // with "-" and rejects it as an unknown option.
    Arguments options_and_relays;
    std::vector<std::string> relays_words;
    for (const std::string& arg : args) {
        (LooksLikeRelays(arg) ? relays_words : options_and_relays).push_back(arg);
    }
    ParsedArguments parsed =
        ParseArguments(options_and_relays, {{"--port", true}, {"--board", true}});
    if (!parsed.error.empty()) return UsageError(kSetCommand, parsed.error);
    // RELAYS words go in front of any other operands, so two RELAYS words, or one RELAYS word plus
    // a stray operand, both fail the count of one below.
    parsed.operands.insert(parsed.operands.begin(), relays_words.begin(), relays_words.end());
    if (parsed.operands.size() != 1)
        return UsageError(kSetCommand, parsed.operands.empty() ? "no RELAYS given"
                                                               : "more than one RELAYS given");
    // A lone operand that did not look like RELAYS (for example "11") reaches this point and is
    // rejected here, with its text quoted.
    const std::optional<PatternWord> pattern = ParsePatternText(parsed.operands[0]);
    if (!pattern)
        return UsageError(kSetCommand, "RELAYS wants eight characters of 1, 0, - and ~, not '" +
                                           parsed.operands[0] + "'");
    // Unlike show, set has no default output: --port must be given.
    const auto value = parsed.Value("--port");
    if (!value) return UsageError(kSetCommand, "no --port given");
    std::string error;
    const std::optional<PortChoice> choice = ParsePortOption(*value, error);
    if (!choice) return UsageError(kSetCommand, error);
    // The port is parsed before this check, so a bad --port value is reported ahead of a misplaced
    // --board.
    if (parsed.Has("--board") && choice->port != kPortUsb)
        return UsageError(kSetCommand, "--board needs --port usb");

    // An absent --board becomes the empty path.
    CliRelays relays(*choice, parsed.Value("--board").value_or(""));
    // A failed connection ends with status 1 and prints no message of its own here.
    if (!relays.Connect()) return kExitFailure;
    // The state before applying is kept only for the comparison that decides the forced USB write.
    const RelayWord before = relays.RelayState();
    const RelayWord state = relays.ApplyToRelays(*pattern);
    // The board's relays cannot be read back, so its state is unknown: the state printed is
    // written even when it equals the starting state (every relay off).
    if (relays.UsesUsbBoard() && state == before) relays.WriteState();
    // This check runs after the possible forced write, so a failure of that write also ends with
    // status 1 and prints no relays.
    if (relays.WriteFailed()) {
        PrintError("the relays were not switched: the write to the output failed");
        return kExitFailure;
    }
    // The relays are printed only once the writes have succeeded, as 1 and 0 for relays 1 to 8.
    std::printf("%s\n", RelaysText(state).c_str());
    // A failed flush (a closed or full pipe) gives status 1 instead of a silent success, and errno
    // from that flush names the reason.
    if (std::fflush(stdout) != 0) {
        PrintError("cannot write the standard output: " + SystemErrorText(errno));
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace

// Each field of the entry is shown by the help: the name, the usage line, the summary, the help
// text, and Set as the function that runs it.
const Command kSetCommand = {
    "set",
    "set RELAYS --port usb|lpt1|lpt2|lpt3|HEX|none [--board PATH]",
    "switch the relays of an output once by hand",
    "Connects the output chosen with --port as the window does at start-up, applies RELAYS\n"
    "once, as the window's relay buttons and keys do, and prints the relays afterwards (relays\n"
    "1 to 8, 1 on and 0 off). A parallel port is written only when the relay state changes.\n"
    "\n"
    "RELAYS is eight characters, relay 1 first:\n"
    "  1  switch on      0  switch off\n"
    "  -  leave alone    ~  invert\n"
    "On a parallel port, - and ~ act on the state read back from its data register.\n"
    "\n"
    "Options:\n"
    "  --port P  usb (the USB relay board), lpt1 (base address 378), lpt2 (278), lpt3 (3BC),\n"
    "            the hexadecimal base address of another parallel port, or none (nothing is\n"
    "            written: RELAYS is applied to every relay off and the result printed). The\n"
    "            status label (\"Port: LPT1 (0378)\") is printed on stderr when the output is\n"
    "            connected. The USB board cannot be read back: with usb, RELAYS acts on every\n"
    "            relay off (a relay given as - is written off, one given as ~ on), and the\n"
    "            result is always written.\n"
    "  --board PATH  with --port usb: the board to use when several are attached, by its\n"
    "            device node (/dev/hidraw3) or its sysfs device path ('lexaro-cli boards'\n"
    "            lists them); without it the first board that can be opened is used\n"
    "\n"
    "Exit status: 0 switched, 1 the output could not be opened or written (the error and its\n"
    "reason are on stderr) or standard output not writable, 2 bad usage.\n",
    Set,
};

}  // namespace lexaro::cli
