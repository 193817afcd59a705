// lexaro-cli run's report and its reader: a reader that stalls never holds the firings, a report
// that cannot be written ends the run, and every stop signal ends the report.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "tests/app/cli_process.h"
#include "tests/support/json_check.h"
#include "tests/support/temp_folder.h"

namespace lexaro {
namespace {

using test_support::CliOptions;
using test_support::CliResult;
using test_support::JsonChecker;
using test_support::RunCli;
using test_support::TempFolder;

std::string Fixture(const std::string& name) {
    return std::string(LEXARO_FIXTURES_DIR) + "/" + name;
}

// The text of a field's value in a JSON line of ours (no nesting, no blanks).
std::string Field(const std::string& line, const std::string& key) {
    const std::string marker = "\"" + key + "\":";
    const auto at = line.find(marker);
    if (at == std::string::npos) return "(missing)";
    const auto start = at + marker.size();
    if (line[start] == '"') return line.substr(start, line.find('"', start + 1) - start + 1);
    return line.substr(start, line.find_first_of(",}", start) - start);
}

// 4,000 firings, one every millisecond; the reader stalls for 3.5 s of them. The firings stay on
// time, the oldest lines that wait give way and one event counts them, and every firing is
// either reported or counted.
TEST(RunReport, AReaderThatStallsNeverHoldsTheFirings) {
    constexpr int kFirings = 4000;
    TempFolder folder;
    const std::string path = folder.Write(
        "fast.lxp", "StateChange = 0 0.001 FFFF0001 " + std::to_string(kFirings - 1) + "\n");
    CliOptions options;
    options.read_after_seconds = 3.5;
    const CliResult r = RunCli({"run", path, "--json"}, options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = r.OutLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(Field(lines.front(), "event"), "\"start\"");
    EXPECT_EQ(lines.back(), R"({"event":"end","status":0,"reason":"finished"})");

    long long reported = 0, dropped = 0, dropped_events = 0, late = 0;
    double latest_ms = 0;
    for (const std::string& line : lines) {
        ASSERT_TRUE(JsonChecker::Valid(line)) << line;
        const std::string event = Field(line, "event");
        if (event == "\"dropped\"") {
            ++dropped_events;
            dropped += std::stoll(Field(line, "lines"));
        } else if (event == "\"firing\"") {
            ++reported;
            const double late_ms = std::stod(Field(line, "late_ms"));
            latest_ms = std::max(latest_ms, late_ms);
            if (late_ms > 100) ++late;
        }
    }
    EXPECT_EQ(reported + dropped, kFirings);
    EXPECT_GE(dropped_events, 1);
    EXPECT_GT(dropped, 0);
    // A loaded machine may hold a firing now and then, never the 3.5 s of the stall.
    EXPECT_LE(late * 100, reported) << late << " of " << reported << " firings over 100 ms late";
    EXPECT_LT(latest_ms, 1000.0);
}

// A report that cannot be written (a full disk) ends the run with exit status 1 and the reason.
TEST(RunReport, AFailedWriteEndsTheRun) {
    for (const char* format : {"", "--json"}) {
        CliOptions options;
        options.executable = "/bin/sh";
        const CliResult r = RunCli({"-c", "exec \"$0\" run \"$1\" $2 > /dev/full", LEXARO_CLI_PATH,
                                    Fixture("short-run.lxp"), format},
                                   options);
        EXPECT_EQ(r.exit_code, 1) << format;
        EXPECT_NE(r.err.find("lexaro-cli: cannot write the report to standard output: No space "
                             "left on device\n"),
                  std::string::npos)
            << r.err;
    }
}

// SIGHUP (the terminal went) ends a run as SIGTERM and SIGINT do, with the report's end.
TEST(RunReport, EveryStopSignalEndsTheReport) {
    for (const int signal : {SIGHUP, SIGTERM, SIGINT}) {
        const CliResult r =
            RunCli({"run", Fixture("short-loop.lxp"), "--json"}, CliOptions{signal, 3});
        EXPECT_EQ(r.term_signal, 0) << signal;
        EXPECT_EQ(r.exit_code, 128 + signal) << r.err;
        EXPECT_EQ(r.OutLines().back(),
                  R"({"event":"end","status":)" + std::to_string(128 + signal) +
                      R"(,"reason":"signal","signal":"SIG)" + sigabbrev_np(signal) + R"("})");
    }
}

}  // namespace
}  // namespace lexaro
