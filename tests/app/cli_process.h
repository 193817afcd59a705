#pragma once

#include <string>
#include <vector>

namespace lexaro::test_support {

// What a run of lexaro-cli left behind.
struct CliResult {
    int exit_code = -1;   // when it exited
    int term_signal = 0;  // when a signal ended it
    bool timed_out = false;
    long max_rss_kb = 0;  // the peak resident memory of the run
    std::string out;
    std::string err;
    // run's "timing: ..." line, taken out of err (its class depends on the machine's limits).
    std::string timing;

    // The lines of the standard output, without their line ends.
    std::vector<std::string> OutLines() const;
};

struct CliOptions {
    // Sent once the standard output holds signal_after_lines complete lines (0: never).
    int signal = 0;
    int signal_after_lines = 0;
    // A run still going after this long is killed and counts as timed out.
    double timeout_seconds = 60;
    // The executable to run; empty: the lexaro-cli under test.
    std::string executable{};
    // The standard output is not read at all for this long: a reader that has stalled.
    double read_after_seconds = 0;
};

// Runs the lexaro-cli under test with the given arguments, collecting both outputs.
CliResult RunCli(const std::vector<std::string>& args, const CliOptions& options = {});

}  // namespace lexaro::test_support
