// lexaro-cli driving a parallel port, as a user runs it: a copy of lexaro-cli with the
// simulated port-access library beside it (where a user's install puts the real one), its
// registers in a file named by LEXARO_SIMPORT.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/cli_process.h"
#include "tests/support/register_file.h"
#include "tests/support/temp_folder.h"

namespace lexaro {
namespace {
namespace fs = std::filesystem;

using test_support::CliOptions;
using test_support::CliResult;
using test_support::ReadRegister;
using test_support::RunCli;
using test_support::WriteRegister;

constexpr std::uint16_t kSentinel = 0xA5A5;
// The box's text names the library and the copy's own folder first.
const std::string kLoadError = "Error: Could not load libinpout32.so (looked for in /";

std::string Fixture(const std::string& name) {
    return std::string(LEXARO_FIXTURES_DIR) + "/" + name;
}

// The relays column of each firing line ("0.200 2 11000001" -> "2 11000001").
std::vector<std::string> Firings(const CliResult& r) {
    std::vector<std::string> firings;
    for (const std::string& line : r.OutLines()) firings.push_back(line.substr(line.find(' ') + 1));
    return firings;
}

class CliPortTest : public ::testing::Test {
  protected:
    CliPortTest() {
        fs::create_directories(Bin());
        fs::copy_file(LEXARO_CLI_PATH, Cli());
        setenv("LEXARO_SIMPORT", registers_.c_str(), 1);
    }
    ~CliPortTest() override { unsetenv("LEXARO_SIMPORT"); }

    fs::path Bin() const { return temp_.Path() / "bin"; }
    std::string Cli() const { return (Bin() / "lexaro-cli").string(); }
    void InstallSimulatedLibrary() const {
        fs::copy_file(fs::path(LEXARO_SIMPORT_DIR) / "libinpout32.so", Bin() / "libinpout32.so");
    }
    CliResult Run(const std::vector<std::string>& args) const {
        CliOptions options;
        options.executable = Cli();
        return RunCli(args, options);
    }
    std::uint16_t Register(std::uint16_t n) const { return ReadRegister(registers_, n); }
    void SetRegister(std::uint16_t n, std::uint16_t value) const {
        WriteRegister(registers_, n, value);
    }

    test_support::TempFolder temp_;
    std::string registers_ = temp_.File("registers");
};

TEST_F(CliPortTest, RunWritesEveryChangeToTheParallelPort) {
    InstallSimulatedLibrary();
    SetRegister(0x378, 0x0080);  // relay 8 on before the run
    SetRegister(0x379, kSentinel);
    SetRegister(0x37A, kSentinel);

    const CliResult r = Run({"run", Fixture("short-run.lxp"), "--port", "lpt1"});

    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "Port: LPT1 (0378)\n");
    // The run starts from the state read back: relay 8 stays on until the last entry.
    EXPECT_EQ(Firings(r), (std::vector<std::string>{"1 10000001", "2 11000001", "2 10000001",
                                                    "2 11000001", "3 00000000"}));
    EXPECT_EQ(Register(0x378), 0xFF00);
    EXPECT_EQ(Register(0x379), 0);
    EXPECT_EQ(Register(0x37A), 0);
}

TEST_F(CliPortTest, SetAppliesTheFourActionsToTheStateReadBack) {
    InstallSimulatedLibrary();
    struct Step {
        std::vector<std::string> args;
        std::uint16_t port;
        std::uint16_t before;
        const char* label;
        const char* relays;
        std::uint16_t after;
    };
    // clang-format off
    const Step steps[] = {
        // Relays 5 to 8 on: 1 on, 0 off, ~ inverts, - leaves alone.
        {{"set", "1-0-~~--", "--port", "lpt1"}, 0x378, 0x00F0, "Port: LPT1 (0378)", "10000011", 0xFFC1},
        // The previous write read back (high byte FF): only the relay byte shows.
        {{"set", "~-------", "--port", "lpt1"}, 0x378, 0xFFC1, "Port: LPT1 (0378)", "00000011", 0xFFC0},
        // Nothing changes: nothing is written (a write would leave FF00).
        {{"set", "--------", "--port", "LPT2"}, 0x278, 0x0000, "Port: LPT2 (0278)", "00000000", 0x0000},
        {{"set", "11111111", "--port", "2bc"}, 0x2BC, 0x0000, "Port: 02BC", "11111111", 0xFFFF},
        {{"set", "0-------", "--port=0xD010"}, 0xD010, 0x0003, "Port: FFFFD010", "01000000", 0xFF02},
    };
    // clang-format on
    for (const Step& step : steps) {
        SCOPED_TRACE(step.args[1] + " " + step.args.back());
        SetRegister(step.port, step.before);

        const CliResult r = Run(step.args);

        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, std::string(step.label) + "\n");
        EXPECT_EQ(r.out, std::string(step.relays) + "\n");
        EXPECT_EQ(Register(step.port), step.after);
    }
}

TEST_F(CliPortTest, WithoutTheLibraryTheErrorIsPrintedAndNothingWritten) {
    const CliResult set = Run({"set", "11111111", "--port", "lpt1"});
    EXPECT_EQ(set.exit_code, 1);
    EXPECT_EQ(set.out, "");
    EXPECT_NE(set.err.find("Port: LPT1 (0378)\n"), std::string::npos) << set.err;
    EXPECT_NE(set.err.find(kLoadError), std::string::npos) << set.err;
    EXPECT_NE(set.err.find("libinpout32.so"), std::string::npos) << "names the reason: " << set.err;

    // A run goes on as the window's would, showing the changes.
    const CliResult run = Run({"run", Fixture("short-run.lxp"), "--port", "lpt1"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.err.find(kLoadError), std::string::npos) << run.err;
    EXPECT_EQ(Firings(run).size(), 5u);
    EXPECT_FALSE(fs::exists(registers_)) << "no port was touched";
}

TEST_F(CliPortTest, ALibraryPlantedInTheCurrentDirectoryIsNotLoaded) {
    const fs::path project = temp_.Path() / "project";
    fs::create_directories(project);
    fs::copy_file(fs::path(LEXARO_SIMPORT_DIR) / "libinpout32.so", project / "libinpout32.so");
    const fs::path previous = fs::current_path();
    fs::current_path(project);
    for (const char* library_path : {".", ":/usr/lib", ""}) {
        SCOPED_TRACE(std::string("LD_LIBRARY_PATH=") + library_path);
        setenv("LD_LIBRARY_PATH", library_path, 1);

        const CliResult r = Run({"set", "11111111", "--port", "lpt1"});

        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_NE(r.err.find(kLoadError), std::string::npos) << r.err;
    }
    unsetenv("LD_LIBRARY_PATH");
    fs::current_path(previous);
    EXPECT_FALSE(fs::exists(registers_)) << "the planted library never ran";
}

// A firing whose handler throws ends the run at once, visibly: the reason on stderr, exit status
// 1 and the end event, where the timer thread once died silently and the run never ended.
TEST_F(CliPortTest, AFiringThatFailsEndsTheRun) {
    fs::copy_file(LEXARO_THROWING_PORT, Bin() / "libinpout32.so");
    const struct {
        const char* kind;
        const char* reason;
    } cases[] = {{"bad_alloc", "out of memory"}, {"runtime_error", "the port caught fire"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        setenv("LEXARO_TEST_THROW", c.kind, 1);
        CliOptions options;
        options.executable = Cli();
        options.timeout_seconds = 20;
        const CliResult r =
            RunCli({"run", Fixture("short-loop.lxp"), "--port", "lpt1", "--json"}, options);
        unsetenv("LEXARO_TEST_THROW");
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(std::string("lexaro-cli: the run ended on an error: ") + c.reason),
                  std::string::npos)
            << r.err;
        ASSERT_FALSE(r.OutLines().empty());
        EXPECT_EQ(r.OutLines().back(),
                  std::string(R"({"event":"end","status":1,"reason":"error","message":")") +
                      c.reason + R"("})");
    }
}

TEST_F(CliPortTest, BadPortsAndRelaysAreUsageErrors) {
    InstallSimulatedLibrary();
    const std::vector<std::string> cases[] = {
        {"set", "11111111"},
        {"set", "1111111", "--port", "lpt1"},
        {"set", "111111112", "--port", "lpt1"},
        {"set", "1111111x", "--port", "lpt1"},
        {"set", "11111111", "--port", "lpt4"},
        {"set", "11111111", "--port", "0"},
        {"set", "11111111", "--port", "10000"},
        {"run", Fixture("short-run.lxp"), "--port", "usb2"},
    };
    for (const auto& args : cases) {
        const CliResult r = Run(args);
        EXPECT_EQ(r.exit_code, 2) << args[1] << " " << args.back() << ": " << r.err;
        EXPECT_NE(r.err.find("Usage: lexaro-cli " + args[0]), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(registers_));
}

}  // namespace
}  // namespace lexaro
