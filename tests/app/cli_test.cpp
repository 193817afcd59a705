// lexaro-cli as a user runs it: arguments in, standard output, standard error and exit status out.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/app/cli_process.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace lexaro {
namespace {

using test_support::CliOptions;
using test_support::CliResult;
using test_support::ReadBytes;
using test_support::RunCli;

std::string Fixture(const std::string& name) {
    return std::string(LEXARO_FIXTURES_DIR) + "/" + name;
}
std::string Example(const std::string& name) {
    return std::string(LEXARO_EXAMPLES_DIR) + "/" + name;
}

std::string WithPortLine(const std::string& shown, const std::string& port_line) {
    return port_line + shown.substr(shown.find("\r\n") + 2);
}

struct ShowCase {
    const char* name;
    std::vector<std::string> args;
    std::string expected;
};
void PrintTo(const ShowCase& c, std::ostream* out) {
    *out << c.name;
}

class ShowCommand : public ::testing::TestWithParam<ShowCase> {};

TEST_P(ShowCommand, WritesTheProgramAsSaved) {
    const CliResult r = RunCli(GetParam().args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, GetParam().expected);
    EXPECT_EQ(r.err, "");
}

const std::string kShown = ReadBytes(Fixture("hand-written.shown.lxp"));

INSTANTIATE_TEST_SUITE_P(
    Files, ShowCommand,
    ::testing::Values(ShowCase{"HandWritten", {"show", Fixture("hand-written.lxp")}, kShown},
                      ShowCase{"PortZero",
                               {"show", Fixture("hand-written.lxp"), "--port", "0"},
                               WithPortLine(kShown, "Port = 0\r\n")},
                      ShowCase{"PortBeforeFile",
                               {"show", "--port=3bc", Fixture("hand-written.lxp")},
                               WithPortLine(kShown, "Port = 3BC\r\n")},
                      ShowCase{"PortWithSignBit",
                               {"show", Fixture("hand-written.lxp"), "--port", "8000"},
                               WithPortLine(kShown, "Port = FFFF8000\r\n")},
                      ShowCase{"WorkedExampleUnchanged",
                               {"show", Example("worked-example.lxp")},
                               ReadBytes(Example("worked-example.lxp"))},
                      ShowCase{"ExamplesWithoutTheirComments",
                               {"show", Example("staircase-light.lxp")},
                               "Port = 378\r\nlooping = 0\r\n"
                               "StateChange = 0.000000000 0.000000000 FFFE0001 0\r\n"
                               "StateChange = -25.000000000 0.500000000 FFFF0001 3\r\n"
                               "StateChange = -30.000000000 0.000000000 FFFE0000 0\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
    const char* name;
    std::vector<std::string> args;
    std::string message;  // a part of the standard error
};
void PrintTo(const BadCase& c, std::ostream* out) {
    *out << c.name;
}

class BadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInput, ExitsWithStatusTwo) {
    const CliResult r = RunCli(GetParam().args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, BadInput,
    ::testing::Values(
        BadCase{"ShowMissingFile",
                {"show", "no-such-file.lxp"},
                "'no-such-file.lxp': No such file or directory"},
        BadCase{"RunMissingFile",
                {"run", "no-such-file.lxp"},
                "'no-such-file.lxp': No such file or directory"},
        BadCase{"RunFolder", {"run", LEXARO_FIXTURES_DIR}, "Is a directory"},
        BadCase{"NoCommand", {}, "Usage: lexaro-cli COMMAND"},
        BadCase{"UnknownCommand", {"frobnicate"}, "unknown command 'frobnicate'"},
        BadCase{"NoFile", {"run"}, "no FILE given"},
        BadCase{"TwoFiles", {"show", "a.lxp", "b.lxp"}, "more than one FILE given"},
        BadCase{"UnknownOption", {"run", "--fast", "a.lxp"}, "unknown option '--fast'"},
        BadCase{"OptionOfTheOtherCommand", {"show", "--loop", "a.lxp"}, "unknown option '--loop'"},
        BadCase{"PortTooLarge", {"show", "a.lxp", "--port", "10000"}, "--port wants"},
        BadCase{"PortNotHex", {"show", "a.lxp", "--port", "37g"}, "--port wants"},
        BadCase{"PortWithoutValue", {"show", "a.lxp", "--port"}, "needs a value"},
        BadCase{"PlotWidthNan", {"plot", "a.lxp", "-o", "a.svg", "--width", "nan"}, "--width"},
        BadCase{"PlotWidthInfinite", {"plot", "a.lxp", "-o", "a.svg", "--width", "inf"}, "--width"},
        BadCase{"PlotWidthNegative", {"plot", "a.lxp", "-o", "a.svg", "--width=-800"}, "--width"}),
    [](const auto& info) { return std::string(info.param.name); });

// A Unix socket exists but cannot be opened, even by root.
TEST(BadFile, FileThatCannotBeOpenedExitsWithStatusTwo) {
    test_support::TempFolder folder;
    const std::string path = folder.UnopenableFile("socket.lxp");
    for (const char* command : {"show", "run"}) {
        const CliResult r = RunCli({command, path});
        EXPECT_EQ(r.exit_code, 2) << command;
        EXPECT_EQ(r.out, "") << command;
        // The system's reason follows the error box's text.
        EXPECT_EQ(r.err,
                  "lexaro-cli: Error: Cannot open file " + path + ": No such device or address\n")
            << command;
    }
}

// Only 255 characters of a token count, so a huge line must not be held whole: a 96 MB line
// (which once took more than its own size) stays far below. The file is written in pieces, as
// the child's peak counts the test's own peak from before the exec. The bound counts from the
// peak of a command that reads nothing, as a sanitizer's runtime alone takes tens of MB.
TEST(LargeInput, AHugeLineIsNotHeldWhole) {
    test_support::TempFolder folder;
    const std::string path = folder.File("huge.lxp");
    {
        std::ofstream file(path, std::ios::binary);
        file << "StateChange = -1 0 ";
        const std::string piece(1 << 20, '7');
        for (int i = 0; i < 96; ++i) file << piece;
        file << "\nlooping = 1\n";
    }
    const CliResult r = RunCli({"show", path});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The pattern token keeps its first 255 digits: far beyond 32 bits, so it is unreadable and
    // keeps every relay.
    EXPECT_EQ(r.out,
              "Port = 378\r\nlooping = 1\r\nStateChange = -1.000000000 0.000000000 FFFF0000 0\r\n");
    const CliResult idle = RunCli({"--version"});
    ASSERT_EQ(idle.exit_code, 0);
    EXPECT_LT(r.max_rss_kb, idle.max_rss_kb + (32 << 10)) << "idle: " << idle.max_rss_kb << " KB";
}

// Out of memory is a message and a status, not an abort.
TEST(LargeInput, OutOfMemoryIsReported) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
    test_support::TempFolder folder;
    std::string text;
    for (int i = 0; i < 400000; ++i) text += "StateChange = -1 0 FF 0\n";
    const std::string path = folder.Write("many.lxp", text);
    CliOptions options;
    options.executable = "/bin/sh";
    const CliResult r = RunCli(
        {"-c", "ulimit -v 40000 && exec \"$0\" show \"$1\"", LEXARO_CLI_PATH, path}, options);
    EXPECT_EQ(r.term_signal, 0);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "lexaro-cli: out of memory\n");
}

// A name with control bytes is shown escaped, never sent raw to the terminal: C0 controls, and
// the C1 controls of UTF-8 (C2 9B is CSI) while other UTF-8 (C3 A9) stays.
TEST(BadFile, ControlBytesInANameAreEscaped) {
    const CliResult r = RunCli({"show",
                                "no\x1b[2Jsuch\n\xc2\x9b"
                                "2J\xc2\x85"
                                "caf\xc3\xa9.lxp"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err,
              "lexaro-cli: cannot read "
              "'no\\x1B[2Jsuch\\x0A\\xC2\\x9B2J\\xC2\\x85caf\xc3\xa9.lxp': No such file or "
              "directory\n");
}

// What is not a regular file (a FIFO, a device) is refused with that reason, not "Success".
TEST(BadFile, WhatIsNotARegularFileIsRefusedSayingSo) {
    test_support::TempFolder folder;
    const std::string fifo = folder.File("fifo.lxp");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/null")}) {
        const CliResult r = RunCli({"show", path});
        EXPECT_EQ(r.exit_code, 2) << path;
        EXPECT_EQ(r.err, "lexaro-cli: Error: Cannot open file " + path + ": not a regular file\n");
    }
}

// run can be stopped while it still reads FILE, and never waits for a FIFO's writer: it refuses
// the FIFO at once, or a stop ends the load.
TEST(RunCommand, AFifoWithoutWriterNeverHoldsTheRun) {
    test_support::TempFolder folder;
    const std::string fifo = folder.File("never.lxp");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const int signal : {SIGTERM, SIGINT}) {
        const char* argv[] = {LEXARO_CLI_PATH, "run", fifo.c_str(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ),
                  0);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // into the load
        kill(pid, signal);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "signal " << signal << " did not end the load";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const bool stopped = WIFSIGNALED(status) && WTERMSIG(status) == signal;
        const bool refused = WIFEXITED(status) && WEXITSTATUS(status) == 2;
        EXPECT_TRUE(stopped || refused) << status;
    }
}

TEST(HelpAndVersion, AnswerOnStandardOutput) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--help"}, "Usage: lexaro-cli COMMAND"},
        {{"help"}, "Usage: lexaro-cli COMMAND"},
        {{"run", "--help"}, "Usage: lexaro-cli run "},
        {{"help", "show"}, "Usage: lexaro-cli show "},
        {{"--version"}, "lexaro-cli "},
    };
    for (const auto& [args, begins] : cases) {
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.exit_code, 0) << args[0];
        EXPECT_EQ(r.out.substr(0, begins.size()), begins) << args[0];
        EXPECT_EQ(r.err, "") << args[0];
    }
    const std::string overview = RunCli({"--help"}).out;
    for (const char* command : {"\n  show ", "\n  run ", "\n  set ", "\n  boards"})
        EXPECT_NE(overview.find(command), std::string::npos) << command;
}

TEST(NothingToRun, ExitsWithStatusThree) {
    struct Case {
        const char* file;
        const char* message;
    } const cases[] = {{"past-only.lxp", "lies in the past"}, {"no-entries.lxp", "has no entries"}};
    for (const auto& c : cases) {
        const CliResult r = RunCli({"run", Fixture(c.file)});
        EXPECT_EQ(r.exit_code, 3) << c.file;
        EXPECT_EQ(r.out, "") << c.file;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.file), std::string::npos) << r.err;
    }
}

// A printed firing: "SECONDS ROW RELAYS".
struct Firing {
    double seconds;
    std::string row_and_relays;
};

// Checks the printed lines against the expected firings: rows and relays exactly, seconds
// never early and not later than a loaded machine can explain.
void ExpectFirings(const std::vector<std::string>& lines, const std::vector<Firing>& expected) {
    ASSERT_GE(lines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::string& line = lines[i];
        const auto blank = line.find(' ');
        ASSERT_NE(blank, std::string::npos) << line;
        EXPECT_EQ(line.substr(blank + 1), expected[i].row_and_relays) << "line " << i;
        const std::string seconds = line.substr(0, blank);
        ASSERT_EQ(seconds.size() - seconds.find('.'), 4u) << "three decimals: " << line;
        const double s = std::strtod(seconds.c_str(), nullptr);
        EXPECT_GE(s, expected[i].seconds - 0.0015) << line;
        EXPECT_LE(s, expected[i].seconds + 1.0) << line;
    }
}

TEST(RunCommand, PrintsEveryFiringAndExitsWhenFinished) {
    const CliResult r = RunCli({"run", Fixture("short-run.lxp")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Rows are those of the sorted program; row 2 toggles relay 2 three times.
    ExpectFirings(r.OutLines(), {{0.0, "1 10000000"},
                                 {0.2, "2 11000000"},
                                 {0.3, "2 10000000"},
                                 {0.4, "2 11000000"},
                                 {0.6, "3 00000000"}});
    EXPECT_EQ(r.OutLines().size(), 5u);
}

TEST(RunCommand, NoLoopOptionEndsALoopingProgram) {
    const CliResult r = RunCli({"run", "--no-loop", Fixture("short-loop.lxp")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ExpectFirings(r.OutLines(), {{0.0, "1 10000000"}, {0.1, "2 11000000"}});
    EXPECT_EQ(r.OutLines().size(), 2u);
}

TEST(RunCommand, LoopOptionStartsTheProgramOver) {
    const CliResult r = RunCli({"run", Fixture("short-run.lxp"), "--loop"}, CliOptions{SIGTERM, 7});
    EXPECT_EQ(r.exit_code, 128 + SIGTERM) << r.err;
    // The new pass begins when the last entry fired, so its first entry fires at once.
    ExpectFirings(r.OutLines(), {{0.0, "1 10000000"},
                                 {0.2, "2 11000000"},
                                 {0.3, "2 10000000"},
                                 {0.4, "2 11000000"},
                                 {0.6, "3 00000000"},
                                 {0.6, "1 10000000"},
                                 {0.8, "2 11000000"}});
}

TEST(RunCommand, StopSignalsEndALoopingRun) {
    for (const int signal : {SIGTERM, SIGINT}) {
        const CliResult r = RunCli({"run", Fixture("short-loop.lxp")}, CliOptions{signal, 4});
        EXPECT_EQ(r.term_signal, 0) << signal;
        EXPECT_EQ(r.exit_code, 128 + signal) << r.err;
        EXPECT_FALSE(r.timed_out);
        ExpectFirings(
            r.OutLines(),
            {{0.0, "1 10000000"}, {0.1, "2 11000000"}, {0.1, "1 01000000"}, {0.2, "2 00000000"}});
        // Every line is complete: the output ends with a line end.
        EXPECT_EQ(r.out.back(), '\n');
    }
}

}  // namespace
}  // namespace lexaro
