// lexaro-cli: runs Lexaro time programs without a window.

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "app/cli/cli_options.h"
#include "app/cli/commands.h"
#include "app/version_notice.h"
#include "platform/notifier.h"
#include "platform/standard_descriptors.h"

namespace lexaro::cli {
namespace {

// The commands in the order the overview lists them. FindCommand takes the first one whose name
// matches.
const Command* const kCommands[] = {&kShowCommand, &kRunCommand, &kSimulateCommand,
                                    &kPlotCommand, &kSetCommand, &kBoardsCommand,
                                    &kServeCommand};

// Error boxes of the core become lines on stderr.
class CliNotifier final : public Notifier {
  public:
    // Each message becomes one line on stderr, caption first and then text, each passed through
    // Escaped before it is printed.
    void ShowMessage(const std::string& caption, const std::string& text) override {
        std::fprintf(stderr, "lexaro-cli: %s: %s\n", Escaped(caption).c_str(),
                     Escaped(text).c_str());
    }
};

// A linear search by exact name. It returns nullptr for an unknown name, which Main reports as bad
// usage.
const Command* FindCommand(const std::string& name) {
    for (const Command* command : kCommands)
        if (name == command->name) return command;
    return nullptr;
}

// Padding width of the synopsis column, so that the summaries all start in the same column.
constexpr int kSynopsisWidth = 32;

// Main sends this to stdout for --help, -h and a bare help. It goes to stderr for an empty command
// line, which also exits with kExitBadInput.
void PrintOverview(std::FILE* out) {
    std::fprintf(out,
                 "Usage: lexaro-cli COMMAND [ARGUMENTS]\n"
                 "       lexaro-cli --help | --version\n"
                 "\n"
                 "Runs Lexaro time programs (.lxp project files) without a window.\n"
                 "\n"
                 "Commands:\n");
    for (const Command* command : kCommands) {
        // A synopsis too long for its column gets a line of its own.
        if (std::strlen(command->synopsis) > static_cast<std::size_t>(kSynopsisWidth))
            std::fprintf(out, "  %s\n  %-*s %s\n", command->synopsis, kSynopsisWidth, "",
                         command->summary);
        else
            std::fprintf(out, "  %-*s %s\n", kSynopsisWidth, command->synopsis, command->summary);
    }
    std::fprintf(out,
                 "\n"
                 "'lexaro-cli COMMAND --help' describes a command.\n"
                 "\n"
                 "Exit status: 0 done (run: the run has finished), 1 system failure or out of\n"
                 "memory (set: the output could not be connected), 2 bad usage or FILE missing\n"
                 "or unreadable, 3 nothing to run, 128 + N stopped by signal N (130 SIGINT,\n"
                 "143 SIGTERM, 129 SIGHUP).\n");
}

// Prints to stdout, with command.help printed as it is after a blank line.
void PrintCommandHelp(const Command& command) {
    std::printf("Usage: lexaro-cli %s\n\n%s", command.synopsis, command.help);
}

int Main(int argc, char** argv) {
    // Static, so the installed notifier stays valid after Main returns.
    static CliNotifier notifier;
    InstallNotifier(&notifier);

    // The arguments after the program name, so argv[0] is skipped.
    const Arguments args(argv + 1, argv + argc);
    if (args.empty()) {
        PrintOverview(stderr);
        return kExitBadInput;
    }
    const std::string& first = args[0];
    if (first == "--help" || first == "-h") {
        PrintOverview(stdout);
        return kExitOk;
    }
    if (first == "--version" || first == "-V") {
        std::printf("lexaro-cli %s\n%s", LEXARO_VERSION, kVersionNotice);
        return kExitOk;
    }
    // 'help COMMAND' shows that command's help, and any extra words after a known name are
    // ignored. An unknown name falls through to the unknown-command check below.
    if (first == "help") {
        if (args.size() == 1) {
            PrintOverview(stdout);
            return kExitOk;
        }
        if (const Command* command = FindCommand(args[1])) {
            PrintCommandHelp(*command);
            return kExitOk;
        }
    }
    // When first is 'help' and reaches this point, the error message names args[1], the word that
    // was looked up.
    const Command* command = FindCommand(first);
    if (!command) {
        PrintError("unknown command '" + (first == "help" ? args[1] : first) + "'");
        std::fputs("Try 'lexaro-cli --help' for the commands.\n", stderr);
        return kExitBadInput;
    }
    // The command sees only its own arguments, without its name. AsksForHelp decides from them
    // whether to print the command's help instead of running it.
    const Arguments command_args(args.begin() + 1, args.end());
    if (AsksForHelp(command_args)) {
        PrintCommandHelp(*command);
        return kExitOk;
    }
    // The command's own return value becomes the exit status.
    return command->run(command_args);
}

}  // namespace
}  // namespace lexaro::cli

int main(int argc, char** argv) {
    // Before anything is opened: a closed stdout must not become the port's or board's node.
    if (!lexaro::OpenStandardDescriptors()) return lexaro::cli::kExitFailure;
    try {
        return lexaro::cli::Main(argc, argv);
    } catch (const std::bad_alloc&) {
        // A huge FILE, or a limit on the address space: a message and a status, not an abort.
        lexaro::cli::PrintError("out of memory");
        return lexaro::cli::kExitFailure;
    }
}
