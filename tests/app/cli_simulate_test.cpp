// lexaro-cli simulate beside lexaro-cli run: the dry run must show what the real run does.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/cli_process.h"
#include "tests/support/temp_folder.h"

namespace lexaro {
namespace {

using test_support::CliOptions;
using test_support::CliResult;
using test_support::RunCli;
using ::testing::HasSubstr;

std::string Fixture(const std::string& name) {
    return std::string(LEXARO_FIXTURES_DIR) + "/" + name;
}

struct Line {
    double seconds;
    int row;
    std::string relays;
};

std::vector<Line> ParseLines(const CliResult& r) {
    std::vector<Line> lines;
    for (const std::string& text : r.OutLines()) {
        std::istringstream in(text);
        Line line{};
        in >> line.seconds >> line.row >> line.relays;
        EXPECT_FALSE(in.fail()) << "not a firing line: " << text;
        lines.push_back(line);
    }
    return lines;
}

// The same rows in the same order with the same relays; a real run fires a little late, and
// its start lies a little after the moment given to faketime.
void ExpectSameFirings(const CliResult& real, const CliResult& simulated, std::size_t count) {
    const std::vector<Line> a = ParseLines(real);
    const std::vector<Line> b = ParseLines(simulated);
    ASSERT_GE(a.size(), count) << real.out << real.err;
    ASSERT_GE(b.size(), count) << simulated.out << simulated.err;
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE("firing " + std::to_string(i + 1));
        EXPECT_EQ(a[i].row, b[i].row);
        EXPECT_EQ(a[i].relays, b[i].relays);
        EXPECT_NEAR(a[i].seconds, b[i].seconds, 0.25);
    }
}

// The simulated seconds are exact: to the millisecond, as written.
std::vector<std::string> Columns(const CliResult& r, std::size_t first, std::size_t count) {
    std::vector<std::string> out;
    for (const std::string& line : r.OutLines()) {
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;) words.push_back(w);
        std::string picked;
        for (std::size_t i = first; i < first + count && i < words.size(); ++i)
            picked += (i > first ? " " : "") + words[i];
        out.push_back(picked);
    }
    return out;
}

TEST(SimulateCommand, MatchesTheRunOfAProgramThatEnds) {
    const CliResult real = RunCli({"run", Fixture("short-run.lxp")});
    const CliResult simulated = RunCli({"simulate", Fixture("short-run.lxp")});
    ASSERT_EQ(simulated.exit_code, 0) << simulated.err;
    EXPECT_EQ(real.OutLines().size(), simulated.OutLines().size());
    ExpectSameFirings(real, simulated, real.OutLines().size());
    EXPECT_THAT(Columns(simulated, 0, 1),
                ::testing::ElementsAre("0.000", "0.200", "0.300", "0.400", "0.600"));
    EXPECT_THAT(simulated.err, HasSubstr("the run ends there"));
}

TEST(SimulateCommand, MatchesTheRunOfALoopingProgram) {
    const CliResult real = RunCli({"run", Fixture("short-loop.lxp")}, CliOptions{SIGTERM, 8});
    const CliResult simulated = RunCli({"simulate", Fixture("short-loop.lxp"), "--for", "1s"});
    ASSERT_EQ(simulated.exit_code, 0) << simulated.err;
    ExpectSameFirings(real, simulated, 8);
    // A loop runs one day unless told otherwise; --for cuts it, the end itself left out.
    EXPECT_EQ(simulated.OutLines().size(), 19u);
}

// Real runs on a wall clock set by libfaketime, which moves the local time (and with it the
// zone's changes) but leaves the monotonic clock that the timer waits on alone.
class SimulateAgainstClock : public ::testing::Test {
  protected:
    void SetUp() override { setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1); }
    void TearDown() override { unsetenv("TZ"); }

    static CliResult RealRunFrom(const std::string& start, const std::string& file, int lines,
                                 const std::vector<std::string>& options = {}) {
        setenv("LD_PRELOAD", LEXARO_FAKETIME_LIBRARY, 1);
        setenv("FAKETIME", ("@" + start).c_str(), 1);
        setenv("FAKETIME_DONT_FAKE_MONOTONIC", "1", 1);
        // AddressSanitizer wants its runtime first; the preloaded clock is harmless to it.
        const char* asan_options = std::getenv("ASAN_OPTIONS");
        const std::string kept = asan_options ? asan_options : "";
        setenv("ASAN_OPTIONS", (kept + ":verify_asan_link_order=0").c_str(), 1);
        std::vector<std::string> args{"run", Fixture(file)};
        args.insert(args.end(), options.begin(), options.end());
        const CliResult r = RunCli(args, CliOptions{SIGTERM, lines});
        for (const char* name : {"LD_PRELOAD", "FAKETIME", "FAKETIME_DONT_FAKE_MONOTONIC"})
            unsetenv(name);
        if (asan_options)
            setenv("ASAN_OPTIONS", kept.c_str(), 1);
        else
            unsetenv("ASAN_OPTIONS");
        return r;
    }
};

TEST_F(SimulateAgainstClock, AcrossMidnight) {
    const CliResult real = RealRunFrom("2026-12-24 23:59:58", "across-midnight.lxp", 6);
    const CliResult simulated = RunCli({"simulate", Fixture("across-midnight.lxp"), "--from",
                                        "2026-12-24T23:59:58", "--for", "5s"});
    ASSERT_EQ(simulated.exit_code, 0) << simulated.err;
    ExpectSameFirings(real, simulated, 6);
    EXPECT_THAT(Columns(simulated, 0, 5),
                ::testing::ElementsAre("1.000 1 10000000 2026-12-24 23:59:59.000",
                                       "1.500 4 11000000 2026-12-24 23:59:59.500",
                                       "2.500 4 10000000 2026-12-25 00:00:00.500",
                                       "3.000 2 10100000 2026-12-25 00:00:01.000",
                                       "3.500 4 11100000 2026-12-25 00:00:01.500",
                                       "4.000 5 00000000 2026-12-25 00:00:02.000"));
    // 00:00:01 had passed on the start day, and the run does not loop.
    EXPECT_THAT(simulated.err, HasSubstr("row 3 never fires: its time of day 00:00:01.000"));
}

TEST_F(SimulateAgainstClock, AcrossTheChangeToSummerTime) {
    const CliResult real = RealRunFrom("2026-03-29 01:59:58", "across-dst.lxp", 3);
    const CliResult simulated = RunCli(
        {"simulate", Fixture("across-dst.lxp"), "--from", "2026-03-29T01:59:58", "--for", "1h30m"});
    ASSERT_EQ(simulated.exit_code, 0) << simulated.err;
    ExpectSameFirings(real, simulated, 3);
    // Seconds are elapsed time: the offset of 3 s fires 3 s after the start, though the wall
    // clock has gone on by an hour meanwhile. The time of day 02:30, which never comes that
    // day, fires as far after the gap: at 03:30.
    EXPECT_THAT(Columns(simulated, 0, 5),
                ::testing::ElementsAre("1.000 1 10000000 2026-03-29 01:59:59.000",
                                       "3.000 2 11000000 2026-03-29 03:00:01.000",
                                       "5.000 4 00000000 2026-03-29 03:00:03.000",
                                       "1802.000 3 00100000 2026-03-29 03:30:00.000"));
}

// The number after "name": in a JSON line.
double NumberField(const std::string& line, const std::string& name) {
    const std::size_t at = line.find("\"" + name + "\":");
    return at == std::string::npos ? -1 : std::stod(line.substr(at + name.size() + 3));
}

TEST_F(SimulateAgainstClock, JsonFiringsCountElapsedSecondsAndCarryTheWallTime) {
    // 3 s after a start at 01:59:58: the wall clock has gone on by an hour meanwhile.
    const CliResult r = RealRunFrom("2026-03-29 01:59:58", "across-dst.lxp", 3, {"--json"});
    ASSERT_GE(r.OutLines().size(), 3u) << r.out << r.err;
    const std::string firing = r.OutLines()[2];
    EXPECT_EQ(NumberField(firing, "due"), 3.0) << firing;
    EXPECT_NEAR(NumberField(firing, "seconds"), 3.0, 0.5) << firing;
    EXPECT_GE(NumberField(firing, "late_ms"), 0.0) << firing;
    EXPECT_LT(NumberField(firing, "late_ms"), 500.0) << firing;
    EXPECT_THAT(firing, HasSubstr(R"("wall":"2026-03-29T03:00:01.)"));
    EXPECT_THAT(firing, HasSubstr(R"(+02:00"})"));
}

TEST_F(SimulateAgainstClock, CatchUpAfterMidnightSetsWhatYesterdayEveningLeft) {
    // At 00:30 relay 1 has been off since 23:00, relay 2 on since 22:00 (until 01:00).
    const CliResult r = RealRunFrom("2026-12-25 00:30:00", "catch-up.lxp", 1, {"--catch-up"});
    EXPECT_THAT(r.err, HasSubstr("caught up: relays 01000000 as row 5 left them at 2026-12-24 "
                                 "23:00:00.000"));
    EXPECT_THAT(r.OutLines(), ::testing::ElementsAre(::testing::StartsWith("0.2")));
    EXPECT_THAT(r.out, HasSubstr(" 1 01000000"));
    // Without it the run starts from every relay off.
    const CliResult plain = RealRunFrom("2026-12-25 00:30:00", "catch-up.lxp", 1);
    EXPECT_THAT(plain.out, HasSubstr(" 1 00000000"));
    EXPECT_THAT(plain.err, ::testing::Not(HasSubstr("caught up")));
    // JSON lines tell it as an event of its own, after the start and before the first firing.
    const CliResult json =
        RealRunFrom("2026-12-25 00:30:00", "catch-up.lxp", 3, {"--catch-up", "--json"});
    ASSERT_GE(json.OutLines().size(), 3u) << json.out;
    EXPECT_EQ(json.OutLines()[1], R"({"event":"catch-up","row":5,"at":"2026-12-24 23:00:00.000",)"
                                  R"("relays":"01000000","state":2})");
    EXPECT_THAT(json.OutLines()[2], HasSubstr(R"("relays":"01000000")"));
}

TEST_F(SimulateAgainstClock, CatchingUpAStartAt2330WaitsForTomorrowsTimes) {
    // Both times of day have passed: without --catch-up there is nothing to run.
    const CliResult plain = RealRunFrom("2026-12-24 23:30:00", "porch.lxp", 100);
    EXPECT_EQ(plain.exit_code, 3);
    EXPECT_THAT(plain.err, HasSubstr("nothing to run"));
    // With it the run goes on (here until stopped), the relays as 23:00 left them.
    const CliResult caught_up =
        RealRunFrom("2026-12-24 23:30:00", "porch.lxp", 2, {"--catch-up", "--json"});
    EXPECT_EQ(caught_up.exit_code, 128 + SIGTERM) << caught_up.err;
    ASSERT_GE(caught_up.OutLines().size(), 2u) << caught_up.out;
    EXPECT_EQ(caught_up.OutLines()[1],
              R"({"event":"catch-up","row":2,"at":"2026-12-24 23:00:00.000",)"
              R"("relays":"00000000","state":0})");
    // What the run does next: 18:30 and 23:00 tomorrow.
    const CliResult next =
        RunCli({"simulate", Fixture("porch.lxp"), "--from", "2026-12-25T18:29", "--for", "5h"});
    EXPECT_THAT(Columns(next, 3, 2),
                ::testing::ElementsAre("2026-12-25 18:30:00.000", "2026-12-25 23:00:00.000"));
}

TEST(SimulateCommand, WarnsOfWhatTheUserHardlyMeant) {
    const CliResult r = RunCli({"simulate", Fixture("warnings.lxp"), "--from", "2026-12-24T18:00"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("warning: row 5 never fires: its date 2000-01-01 12:00:00.000 "
                                 "lies before the start"));
    EXPECT_THAT(r.err, HasSubstr("warning: rows 2 and 3 fire together at 2026-12-24 "
                                 "18:00:02.000 with conflicting actions on relay 1"));
    EXPECT_THAT(r.err, HasSubstr("warning: relay 8 is left on when the run ends at 2026-12-24 "
                                 "18:00:03.000"));
}

TEST(SimulateCommand, StopsAProgramThatNeverMovesOn) {
    // A real run would toggle relay 1 at one moment for ever.
    const CliResult r = RunCli({"simulate", Fixture("spin.lxp")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("row 1 fires again and again without time passing"));
    EXPECT_EQ(r.OutLines().size(), 4u);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PlotCommand, WritesSvgOrPngByTheName) {
    const test_support::TempFolder folder;
    const std::string svg = folder.File("timeline.svg");
    const CliResult r =
        RunCli({"plot", Fixture("short-run.lxp"), "-o", svg, "--from", "2026-12-24T18:00"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(ReadFile(svg), HasSubstr(">short-run.lxp: 2026-12-24 18:00:00.000 to "
                                         "18:00:00.630 (0.63 s)</text>"));
    const std::string png = folder.File("timeline.PNG");
    const CliResult p = RunCli({"plot", Fixture("short-run.lxp"), "--output=" + png});
    ASSERT_EQ(p.exit_code, 0) << p.err;
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(ReadFile(png).substr(0, 4), "\x89PNG");
    const CliResult bad = RunCli({"plot", Fixture("short-run.lxp"), "-o", folder.File("x.txt")});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_THAT(bad.err, HasSubstr(".svg or .png"));
}

TEST(PlotCommand, RefusesATargetThatIsNotARegularFile) {
    const test_support::TempFolder folder;
    const std::string fifo = folder.File("fifo.svg");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string fifo_link = folder.File("fifo-link.png");
    std::filesystem::create_symlink(fifo, fifo_link);
    // A device node of our own, where we may make one: replacing it harms nothing.
    const std::string device = folder.File("null.svg");
    const bool have_device = mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    std::vector<std::string> targets{fifo, fifo_link};
    if (have_device) targets.push_back(device);
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        const CliResult r = RunCli({"plot", Fixture("short-run.lxp"), "-o", target});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_THAT(r.err, HasSubstr("cannot write '" + target + "': not a regular file"));
    }
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    if (have_device) EXPECT_TRUE(std::filesystem::is_character_file(device));
}

TEST(PlotCommand, ReplacesAPngPictureWholeOrNotAtAll) {
    const test_support::TempFolder folder;
    // A second name of the old picture keeps what it held: the new one is a new file.
    const std::string png = folder.Write("old.png", "old picture");
    const std::string second_name = folder.File("second-name.png");
    std::filesystem::create_hard_link(png, second_name);
    const CliResult r = RunCli({"plot", Fixture("short-run.lxp"), "-o", png});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadFile(png).substr(0, 4), "\x89PNG");
    EXPECT_EQ(ReadFile(second_name), "old picture");
    // A failure says why.
    const std::string nowhere = folder.File("missing/x.png");
    const CliResult missing = RunCli({"plot", Fixture("short-run.lxp"), "-o", nowhere});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_THAT(missing.err,
                HasSubstr("cannot write '" + nowhere + "': No such file or directory"));
}

struct BadSimulate {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* message;
};

class SimulateExit : public ::testing::TestWithParam<BadSimulate> {};

TEST_P(SimulateExit, StatusAndMessage) {
    std::vector<std::string> args{"simulate"};
    for (const std::string& a : GetParam().args)
        args.push_back(a.rfind("fixture:", 0) == 0 ? Fixture(a.substr(8)) : a);
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.exit_code, GetParam().status) << r.err;
    EXPECT_THAT(r.err, HasSubstr(GetParam().message));
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimulateExit,
    ::testing::Values(
        BadSimulate{"NoEntries", {"fixture:no-entries.lxp"}, 3, "has no entries"},
        BadSimulate{"AllInThePast", {"fixture:past-only.lxp"}, 3, "lies before"},
        BadSimulate{"BadFrom", {"fixture:short-run.lxp", "--from", "24.12.2026"}, 2, "--from"},
        BadSimulate{"BadDay", {"fixture:short-run.lxp", "--from", "2026-02-29"}, 2, "--from"},
        BadSimulate{"BadFor", {"fixture:short-run.lxp", "--for", "3x"}, 2, "--for"},
        BadSimulate{"ZeroFor", {"fixture:short-run.lxp", "--for", "0"}, 2, "--for"},
        // The dates a program can hold: 1899-12-30 to 9999-12-31.
        BadSimulate{"FromBefore1899",
                    {"fixture:short-run.lxp", "--from", "1600-01-01T00:00"},
                    2,
                    "1899-12-30 at the earliest"},
        BadSimulate{"ForPast9999",
                    {"fixture:short-run.lxp", "--from", "9999-12-31T12:00", "--for", "1d"},
                    2,
                    "past 9999-12-31"},
        BadSimulate{"ForOfAnAge", {"fixture:short-run.lxp", "--for", "1e300w"}, 2, "--for"},
        BadSimulate{"NoFile", {}, 2, "no FILE given"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lexaro
