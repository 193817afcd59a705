// lexaro-cli run --json, simulate --json and show --json: valid JSON lines whatever the file is
// called.

#include <gtest/gtest.h>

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
using test_support::ReadBytes;
using test_support::RunCli;
using test_support::TempFolder;

// A name with every kind of byte JSON must escape or may not hold raw: a quote, a backslash, a
// line end, a control byte, a byte that is not UTF-8, and valid UTF-8.
const std::string kOddName = "odd \"name\\\n\x01\xff caf\xc3\xa9.lxp";
const std::string kOddNameEscaped = R"(odd \"name\\\n\u0001\u00ff caf)"
                                    "\xc3\xa9"
                                    ".lxp";

// The JSON string of the odd name in a temporary folder (whose own name is plain).
std::string OddPathJson(const TempFolder& folder) {
    // The folder's own path is joined unescaped with '/', which holds because its name is plain.
    return "\"" + folder.Path().string() + "/" + kOddNameEscaped + "\"";
}

std::string Fixture(const std::string& name) {
    return std::string(LEXARO_FIXTURES_DIR) + "/" + name;
}

// The text of a field's value in a JSON line of ours (no nesting, no blanks).
std::string Field(const std::string& line, const std::string& key) {
    const std::string marker = "\"" + key + "\":";
    const auto at = line.find(marker);
    // An absent key gives a value no expectation matches, so the failure message shows it plainly.
    if (at == std::string::npos) return "(missing)";
    const auto start = at + marker.size();
    // A string value is returned with both its quotes: on ..."event":"firing"... it gives
    // "\"firing\"". Other values run up to the next comma or brace, so "row":2, gives "2".
    if (line[start] == '"') return line.substr(start, line.find('"', start + 1) - start + 1);
    return line.substr(start, line.find_first_of(",}", start) - start);
}

TEST(RunJson, EveryLineIsJsonFromStartToEnd) {
    TempFolder folder;
    const std::string path = folder.Write(kOddName, ReadBytes(Fixture("short-run.lxp")));
    const CliResult r = RunCli({"run", path, "--json"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = r.OutLines();
    for (const std::string& line : lines) EXPECT_TRUE(JsonChecker::Valid(line)) << line;
    // The start line, the five firings below and the end line.
    ASSERT_EQ(lines.size(), 7u) << r.out;

    // The start event carries the class that stderr's "timing:" line names.
    ASSERT_EQ(r.timing.rfind("timing: ", 0), 0u) << r.timing;
    // Drops the 8-character "timing: " prefix and the last character, leaving the class the start
    // event must carry.
    const std::string timing = r.timing.substr(8, r.timing.size() - 9);
    EXPECT_EQ(lines.front(), R"({"event":"start","file":)" + OddPathJson(folder) +
                                 R"(,"loop":false,"port":"none","timing":")" + timing + R"("})");
    struct Firing {
        const char* due;
        const char* row;
        const char* pattern;
        const char* relays;
    };
    // Row 2 fires three times, at 0.2, 0.3 and 0.4, as show lists its interval 0.1 and 2
    // iterations. Its pattern flips relay 2 each time, so the relays alternate between 11 and 10.
    // Row 3's pattern "0" clears every relay.
    const Firing firings[] = {{"0.000", "1", "\"FFFE0001\"", "\"10000000\""},
                              {"0.200", "2", "\"FFFF0002\"", "\"11000000\""},
                              {"0.300", "2", "\"FFFF0002\"", "\"10000000\""},
                              {"0.400", "2", "\"FFFF0002\"", "\"11000000\""},
                              {"0.600", "3", "\"0\"", "\"00000000\""}};
    for (std::size_t i = 0; i < std::size(firings); ++i) {
        const std::string& line = lines[i + 1];
        SCOPED_TRACE(line);
        EXPECT_EQ(Field(line, "event"), "\"firing\"");
        EXPECT_EQ(Field(line, "due"), firings[i].due);
        EXPECT_EQ(Field(line, "row"), firings[i].row);
        EXPECT_EQ(Field(line, "pattern"), firings[i].pattern);
        EXPECT_EQ(Field(line, "relays"), firings[i].relays);
        // Never early; the lateness is the difference of the two times.
        const double seconds = std::stod(Field(line, "seconds"));
        const double late_ms = std::stod(Field(line, "late_ms"));
        EXPECT_GE(late_ms, 0.0);
        // Each field has three decimals, so the difference may be off by rounding. A firing due at
        // 0.200 reporting seconds 0.2013 must report about 1.3 ms late.
        EXPECT_NEAR(seconds - std::stod(firings[i].due), late_ms / 1000.0, 0.0011);
    }
    EXPECT_EQ(lines.back(), R"({"event":"end","status":0,"reason":"finished"})");
}

TEST(RunJson, AStopSignalAndNothingToRunEndTheReport) {
    CliResult r = RunCli({"run", Fixture("short-loop.lxp"), "--json"}, CliOptions{SIGTERM, 3});
    // A signal's exit code is 128 plus its number, 143 for SIGTERM, and the end line carries that
    // same status.
    EXPECT_EQ(r.exit_code, 128 + SIGTERM) << r.err;
    EXPECT_EQ(r.OutLines().back(),
              R"({"event":"end","status":143,"reason":"signal","signal":"SIGTERM"})");

    r = RunCli({"run", Fixture("no-entries.lxp"), "--json"});
    // A file without entries yields exit code 3 and the end line alone, with no start event.
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, "{\"event\":\"end\",\"status\":3,\"reason\":\"nothing to run\"}\n");
}

TEST(SimulateJson, TheFiringsOfRunThenWarningsAndTheSpan) {
    const CliResult r =
        RunCli({"simulate", Fixture("warnings.lxp"), "--from", "2026-12-24T18:00", "--json"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = r.OutLines();
    for (const std::string& line : lines) EXPECT_TRUE(JsonChecker::Valid(line)) << line;
    // Four firings, three warnings (never fires, conflict, left on) and the end line.
    ASSERT_EQ(lines.size(), 8u) << r.out;
    // The fields of run --json in their order, on time by definition, and the local time.
    EXPECT_EQ(
        lines[0],
        R"({"event":"firing","seconds":0.000,"due":0.000,"late_ms":0.000,"row":1,)"
        R"("pattern":"FFFE0001","relays":"10000000","state":1,"at":"2026-12-24 18:00:00.000"})");
    EXPECT_EQ(Field(lines[3], "row"), "4");
    EXPECT_EQ(Field(lines[3], "at"), "\"2026-12-24 18:00:03.000\"");
    // Row 5's date in 2000 lies before the 2026 start, so it takes the date-time branch of
    // NeverFiresText. The JSON rows array counts from 1, like the text.
    EXPECT_EQ(lines[4],
              R"({"event":"warning","kind":"never fires","rows":[5],"relays":"00000000",)"
              R"("text":"row 5 never fires: its date 2000-01-01 12:00:00.000 lies before )"
              R"(the start"})");
    EXPECT_EQ(Field(lines[5], "kind"), "\"conflict\"");
    EXPECT_NE(lines[5].find(R"("rows":[2,3],"relays":"10000000")"), std::string::npos);
    EXPECT_EQ(Field(lines[6], "kind"), "\"left on\"");
    EXPECT_EQ(Field(lines[6], "relays"), "\"00000001\"");
    // The run ended by itself, so until is its last firing at 18:00:03, not the start plus a span.
    EXPECT_EQ(lines[7], R"({"event":"end","status":0,"reason":"finished",)"
                        R"("from":"2026-12-24 18:00:00.000","until":"2026-12-24 18:00:03.000",)"
                        R"("firings":4})");
}

TEST(SimulateJson, ADryRunThatCannotBeMadeEndsTheReport) {
    CliResult r = RunCli({"simulate", Fixture("no-entries.lxp"), "--json"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, "{\"event\":\"end\",\"status\":3,\"reason\":\"nothing to run\"}\n");

    r = RunCli({"simulate", Fixture("no-such-file.lxp"), "--json"});
    // An unreadable file still ends the report with one valid line, status 2.
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "{\"event\":\"end\",\"status\":2,\"reason\":\"error\"}\n");
}

TEST(ShowJson, TheProgramAsOneObject) {
    TempFolder folder;
    const std::string path = folder.Write(kOddName, ReadBytes(Fixture("short-run.lxp")));
    const CliResult r = RunCli({"show", path, "--json", "--port", "8000"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(r.OutLines().size(), 1u) << r.out;
    EXPECT_TRUE(JsonChecker::Valid(r.out)) << r.out;
    // Start and interval carry nine decimals here, where run and simulate print three.
    EXPECT_EQ(
        r.out,
        R"({"file":)" + OddPathJson(folder) +
            R"(,"port":"FFFF8000","loop":false,"entries":[)"
            R"({"row":1,"start":0.000000000,"kind":"offset","interval":0.000000000,"iterations":0,"pattern":"FFFE0001","relays":"1-------"},)"
            R"({"row":2,"start":-0.200000000,"kind":"offset","interval":0.100000000,"iterations":2,"pattern":"FFFF0002","relays":"-~------"},)"
            R"({"row":3,"start":-0.600000000,"kind":"offset","interval":0.000000000,"iterations":0,"pattern":"0","relays":"00000000"}]})"
            "\n");
}

}  // namespace
}  // namespace lexaro
