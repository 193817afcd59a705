// Weekdays and sun entries through the scheduler on a simulated clock: a year in two zones,
// polar days and nights, and the catch-up of a restart.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "simulation/catch_up.h"
#include "simulation/local_time_text.h"
#include "simulation/simulator.h"
#include "simulation/warnings.h"
#include "tests/support/time_zone.h"

namespace lexaro {
namespace {

constexpr WeekdaySet kWorkdays = 0x1F;  // Mo-Fr
constexpr WeekdaySet kWeekend = 0x60;   // Sa,Su
constexpr double kSecondsPerYear = 365 * 86400.0;

// Rows, in order: 06:30 on workdays (relay 1 on), sunset - 0:30 (relay 1 off), sunrise on the
// weekend with two repeats ten minutes apart (toggle relay 2).
ProgramValues WorkdaysAndSun(GeoLocation where) {
    ProgramValues program;
    program.location = where;
    EntryValues morning;
    morning.start = 6.5 / 24;
    morning.pattern = 0xFFFE0001;
    morning.days = kWorkdays;
    EntryValues evening;
    evening.start = 0.75;  // the fallback an old reader would use
    evening.pattern = 0xFFFE0000;
    evening.sun = {-1800, SolarEvent::Set};
    EntryValues weekend;
    weekend.start = 0.3;
    weekend.interval = 600;
    weekend.iterations = 2;
    weekend.pattern = 0xFFFF0002;
    weekend.days = kWeekend;
    weekend.sun = {0, SolarEvent::Rise};
    program.entries = {morning, evening, weekend};
    return program;
}

struct YearRun {
    std::vector<std::vector<DateTime>> at;  // per row, local date-times of its firings
    SimulationResult result;
};

YearRun SimulateYear(const ProgramValues& program, DateTime from) {
    YearRun run;
    run.at.resize(program.entries.size());
    SimulationOptions options;
    options.from = from;
    options.span_seconds = kSecondsPerYear;
    run.result = Simulate(program, options, [&run](const SimulatedFiring& f) {
        run.at[static_cast<std::size_t>(f.row)].push_back(f.at);
    });
    return run;
}

// Seconds after local midnight of a firing.
double SecondsOfDay(DateTime at) {
    return (at - std::floor(at)) * 86400.0;
}

// The firings of a row on a local date ("2026-06-21").
std::vector<DateTime> On(const std::vector<DateTime>& firings, const char* date) {
    const DateTime day = *ParseLocalDateTime(date);
    std::vector<DateTime> found;
    for (const DateTime at : firings)
        if (std::floor(at + 1e-9) == day) found.push_back(at);
    return found;
}

double Hms(int h, int m, int s) {
    return h * 3600.0 + m * 60.0 + s;
}

struct ZoneYear {
    const char* zone;
    GeoLocation where;
    // Dates and the reference sunset and sunrise that day (see the scheduling test's table).
    struct Day {
        const char* date;
        double sunset;
        double sunrise;
    };
    std::vector<Day> days;
};

class SunYear : public ::testing::TestWithParam<ZoneYear> {};

TEST_P(SunYear, FiresOnItsWeekdaysAndAtEachDaysEvent) {
    const ZoneYear& c = GetParam();
    const ScopedTimeZone zone(c.zone);
    const YearRun run = SimulateYear(WorkdaysAndSun(c.where), *ParseLocalDateTime("2026-01-01"));
    ASSERT_EQ(run.result.end, SimulationEnd::kSpanOver);
    EXPECT_TRUE(run.result.days_without_event.empty());

    // 2026 begins on a Thursday: 52 weeks and one Thursday.
    ASSERT_EQ(run.at[0].size(), 261u);
    for (const DateTime at : run.at[0]) {
        const CivilTime t = CivilFromDateTime(at);
        EXPECT_TRUE(t.weekday >= 1 && t.weekday <= 5) << FormatLocalDateTime(at);
        EXPECT_NEAR(SecondsOfDay(at), Hms(6, 30, 0), 0.001) << FormatLocalDateTime(at);
    }
    // Every day once, daylight-saving changes included.
    ASSERT_EQ(run.at[1].size(), 365u);
    // The weekend's 104 days, three firings each: the sunrise and two repeats after it.
    ASSERT_EQ(run.at[2].size(), 3u * 104);
    for (std::size_t i = 0; i < run.at[2].size(); i += 3) {
        const CivilTime t = CivilFromDateTime(run.at[2][i]);
        EXPECT_TRUE(t.weekday == 0 || t.weekday == 6) << FormatLocalDateTime(run.at[2][i]);
        EXPECT_NEAR((run.at[2][i + 1] - run.at[2][i]) * 86400.0, 600, 0.001);
        EXPECT_NEAR((run.at[2][i + 2] - run.at[2][i]) * 86400.0, 1200, 0.001);
    }
    for (const ZoneYear::Day& d : c.days) {
        SCOPED_TRACE(d.date);
        const auto set = On(run.at[1], d.date);
        ASSERT_EQ(set.size(), 1u);
        EXPECT_NEAR(SecondsOfDay(set[0]), d.sunset - 1800, 120);
        const auto rise = On(run.at[2], d.date);
        const bool weekend = CivilFromDateTime(*ParseLocalDateTime(d.date)).weekday % 6 == 0;
        ASSERT_EQ(rise.size(), weekend ? 3u : 0u);
        if (weekend) EXPECT_NEAR(SecondsOfDay(rise[0]), d.sunrise, 120);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Zones, SunYear,
    ::testing::Values(
        ZoneYear{kBerlin,
                 {52.52, 13.405},
                 {{"2026-03-20", Hms(18, 19, 25), Hms(6, 9, 15)},
                  {"2026-03-29", Hms(19, 35, 16), Hms(6, 48, 4)},  // the spring change, a Sunday
                  {"2026-06-21", Hms(21, 33, 16), Hms(4, 43, 5)},
                  {"2026-10-25", Hms(16, 50, 25), Hms(6, 49, 41)},  // the autumn change, a Sunday
                  {"2026-12-21", Hms(15, 53, 56), Hms(8, 14, 54)}}},
        ZoneYear{kSydney,
                 {-33.8688, 151.2093},
                 {{"2026-01-15", Hms(20, 8, 58), Hms(5, 59, 29)},
                  {"2026-04-05", Hms(17, 45, 24), Hms(6, 9, 58)},  // daylight saving ends, Sunday
                  {"2026-06-21", Hms(16, 53, 48), Hms(6, 59, 57)},
                  {"2026-10-04", Hms(18, 59, 47), Hms(6, 28, 46)}}}),  // begins, Sunday
    [](const auto& info) { return info.index == 0 ? std::string("Berlin") : "Sydney"; });

// Tromso: no sunrise in the polar night and none under the midnight sun. The entry skips those
// days, and the dry run names each run of them once.
TEST(SunPolar, SkipsDaysWithoutTheEventAndWarnsOncePerRunOfThem) {
    const ScopedTimeZone zone(kBerlin);
    ProgramValues program;
    program.location = GeoLocation{69.6492, 18.9553};
    EntryValues rise;
    rise.start = 0.4;
    rise.pattern = 0xFFFE0001;
    rise.sun = {900, SolarEvent::Rise};
    program.entries = {rise};
    const YearRun run = SimulateYear(program, *ParseLocalDateTime("2026-01-01"));
    EXPECT_TRUE(On(run.at[0], "2026-06-21").empty());
    EXPECT_TRUE(On(run.at[0], "2026-12-21").empty());
    EXPECT_EQ(On(run.at[0], "2026-01-20").size(), 1u);  // the table's 10:36:04, then + 0:15
    EXPECT_NEAR(SecondsOfDay(On(run.at[0], "2026-01-20")[0]), Hms(10, 51, 4), 120);

    const auto& missing = run.result.days_without_event;
    ASSERT_EQ(missing.size(), 3u);  // the year's first polar night, midnight sun, the next night
    EXPECT_EQ(missing[0].first_day, 20454);  // 2026-01-01
    for (const DaysWithoutEvent& d : missing) EXPECT_EQ(d.row, 0);
    // Every day of the year fires or lies in one of the runs.
    std::int64_t days_without = 0;
    for (const DaysWithoutEvent& d : missing)
        days_without += std::min<std::int64_t>(d.last_day, 20454 + 364) - d.first_day + 1;
    EXPECT_EQ(run.at[0].size() + static_cast<std::size_t>(days_without), 365u);

    WarningCheck check(program);
    const auto warnings = check.Warnings(run.result);
    std::vector<std::string> texts;
    for (const ProgramWarning& w : warnings)
        if (w.kind == ProgramWarning::Kind::kNoSolarEvent) texts.push_back(w.text);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].rfind("row 1 (sunrise +0:15) does not fire from 2026-01-01 to 2026-01-", 0),
              0u)
        << texts[0];
    EXPECT_NE(texts[2].find("no sunrise on those days"), std::string::npos);
}

// A restart after sunset finds the relay the sunset entry switched.
TEST(SunCatchUp, AppliesTheDaysSunEntries) {
    const ScopedTimeZone zone(kBerlin);
    ProgramValues program = WorkdaysAndSun({52.52, 13.405});
    // Monday 2026-12-21: on at 06:30, off at sunset - 0:30 (15:24).
    auto state = CatchUp(program, *ParseLocalDateTime("2026-12-21 12:00"), 0);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->relays & 1, 1);
    EXPECT_EQ(state->last_row, 0);
    state = CatchUp(program, *ParseLocalDateTime("2026-12-21 18:00"), 0);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->relays & 1, 0);
    EXPECT_EQ(state->last_row, 1);
    EXPECT_NEAR(SecondsOfDay(state->last_at), Hms(15, 23, 56), 120);
}

}  // namespace
}  // namespace lexaro
