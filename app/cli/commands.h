#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "simulation/program_values.h"

namespace lexaro {
class TlxProgram;
}

namespace lexaro::cli {

struct ParsedArguments;

// Exit statuses of lexaro-cli. A run stopped by SIGINT, SIGTERM or SIGHUP exits with 128 + the
// signal's number (130, 143, 129).
enum ExitStatus : int {
    kExitOk = 0,            // done; for run: the run has finished
    kExitFailure = 1,       // a system failure (standard output not writable, no signal watch);
                            // set: the output could not be connected
    kExitBadInput = 2,      // bad usage, or a FILE that does not exist or cannot be read
    kExitNothingToRun = 3,  // run: nothing can be scheduled
};

// A command's arguments, after the command's name.
using Arguments = std::vector<std::string>;

// One command of lexaro-cli. A new command is a file defining one of these and a row in the
// table of main.cpp.
struct Command {
    const char* name;
    const char* synopsis;  // the usage line after "lexaro-cli "
    const char* summary;   // one line for the overview
    const char* help;      // the command's own help, after the usage line
    int (*run)(const Arguments& args);
};

extern const Command kShowCommand;
extern const Command kRunCommand;
extern const Command kSimulateCommand;
extern const Command kPlotCommand;
extern const Command kSetCommand;
extern const Command kBoardsCommand;
extern const Command kServeCommand;

// The text with every control character written as \xNN (the C1 controls of UTF-8, C2 80 to
// C2 9F, as both their bytes), so that a file name cannot move the terminal's cursor or change
// its settings.
std::string Escaped(std::string_view text);

// Prints "lexaro-cli: message" on stderr, escaped.
void PrintError(const std::string& message);
// Prints a usage error with a pointer to the command's help; returns kExitBadInput.
int UsageError(const Command& command, const std::string& message);

// Loads FILE as the window would. A FILE that does not exist or cannot be read is reported on
// stderr, naming it; the result is then false.
bool LoadProgramFile(TlxProgram& program, const std::string& path);

// The FILE of a command that dry-runs a program: its one operand, loaded, with --loop or
// --no-loop applied. None when the program is ready to run; else the exit status, after the
// message (bad usage, a file that cannot be read, or no entries).
std::optional<int> LoadDryRunProgram(const Command& command, const ParsedArguments& parsed,
                                     ProgramValues& values);

}  // namespace lexaro::cli
