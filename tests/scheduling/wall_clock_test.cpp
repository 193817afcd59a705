// Times of day and dates follow the wall clock: across daylight-saving changes in both
// hemispheres and half-hour zones, across steps of the system clock, and at local times that do
// not exist or occur twice. Offsets and repeat intervals stay elapsed time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "simulation/local_time_text.h"
#include "tests/scheduling/virtual_run.h"
#include "tests/support/time_zone.h"

namespace lexaro {
namespace {

using testing::VirtualRun;

constexpr double kHour = 3600;

DateTime Local(const char* text) {
    return *ParseLocalDateTime(text);
}

DateTime TimeOfDay(int hour, int minute) {
    return (hour * 60 + minute) / 1440.0;
}

std::vector<std::string> LocalTexts(const VirtualRun& run) {
    std::vector<std::string> texts;
    for (DateTime t : run.LocalTimes()) texts.push_back(FormatLocalDateTime(t).substr(0, 16));
    return texts;
}

struct ZoneCase {
    const char* name;
    const char* zone;
    const char* start;  // local, 12:00 the day before the change
    std::vector<std::string> local;
    std::vector<double> seconds;  // elapsed since the start
};

class DailyEntry : public ::testing::TestWithParam<ZoneCase> {};

// A daily 18:00 entry fires at 18:00 on the wall every day: the day of a change lasts 23, 25,
// 23.5 or 24.5 hours of elapsed time.
TEST_P(DailyEntry, FiresAtTheSameLocalTimeAcrossTheChange) {
    const ZoneCase& c = GetParam();
    const ScopedTimeZone zone(c.zone);
    VirtualRun run(Local(c.start));
    run.Add(TimeOfDay(18, 0));
    run.Run(3);
    EXPECT_EQ(LocalTexts(run), c.local);
    EXPECT_EQ(run.Seconds(), c.seconds);
}

INSTANTIATE_TEST_SUITE_P(
    WallClock, DailyEntry,
    ::testing::Values(ZoneCase{"BerlinSpring",
                               kBerlin,
                               "2027-03-27T12:00",
                               {"2027-03-27 18:00", "2027-03-28 18:00", "2027-03-29 18:00"},
                               {6 * kHour, 29 * kHour, 53 * kHour}},
                      ZoneCase{"BerlinAutumn",
                               kBerlin,
                               "2027-10-30T12:00",
                               {"2027-10-30 18:00", "2027-10-31 18:00", "2027-11-01 18:00"},
                               {6 * kHour, 31 * kHour, 55 * kHour}},
                      ZoneCase{"SydneyAutumn",
                               kSydney,
                               "2027-04-03T12:00",
                               {"2027-04-03 18:00", "2027-04-04 18:00", "2027-04-05 18:00"},
                               {6 * kHour, 31 * kHour, 55 * kHour}},
                      ZoneCase{"SydneySpring",
                               kSydney,
                               "2027-10-02T12:00",
                               {"2027-10-02 18:00", "2027-10-03 18:00", "2027-10-04 18:00"},
                               {6 * kHour, 29 * kHour, 53 * kHour}},
                      ZoneCase{"LordHoweHalfHourSpring",
                               kLordHowe,
                               "2027-10-02T12:00",
                               {"2027-10-02 18:00", "2027-10-03 18:00", "2027-10-04 18:00"},
                               {6 * kHour, 29.5 * kHour, 53.5 * kHour}},
                      ZoneCase{"LordHoweHalfHourAutumn",
                               kLordHowe,
                               "2027-04-03T12:00",
                               {"2027-04-03 18:00", "2027-04-04 18:00", "2027-04-05 18:00"},
                               {6 * kHour, 30.5 * kHour, 54.5 * kHour}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WallClock, AnHourlyToggleRunsOnElapsedHoursThroughBothBerlinChanges) {
    const ScopedTimeZone zone(kBerlin);
    for (const char* start : {"2027-03-28T00:30", "2027-10-31T00:30"}) {
        SCOPED_TRACE(start);
        VirtualRun run(Local(start));
        run.Add(0, kHour, 0, PatternToggleAll);
        run.Run(5);
        // Every 3600 s: no toggle lost or doubled where the wall clock jumps.
        EXPECT_EQ(run.Seconds(),
                  (std::vector<double>{0, 1 * kHour, 2 * kHour, 3 * kHour, 4 * kHour}));
        EXPECT_EQ(run.State(), 0x00FF);
    }
    VirtualRun spring(Local("2027-03-28T00:30"));
    spring.Add(0, kHour, 0);
    spring.Run(4);
    EXPECT_EQ(LocalTexts(spring),
              (std::vector<std::string>{"2027-03-28 00:30", "2027-03-28 01:30", "2027-03-28 03:30",
                                        "2027-03-28 04:30"}));
}

TEST(WallClock, AfterItsRepeatsATimeOfDayComesBackAtTheWallTimeTheLastOneCame) {
    // 00:30, then every elapsed hour twice: 01:30 and, past the gap, 03:30; daily at 03:30 on.
    const ScopedTimeZone zone(kBerlin);
    VirtualRun run(Local("2027-03-28T00:00"));
    run.Add(TimeOfDay(0, 30), kHour, 2);
    run.Run(5);
    EXPECT_EQ(LocalTexts(run),
              (std::vector<std::string>{"2027-03-28 00:30", "2027-03-28 01:30", "2027-03-28 03:30",
                                        "2027-03-29 03:30", "2027-03-30 03:30"}));
}

TEST(WallClock, ALocalTimeThatDoesNotExistFiresAsFarAfterTheGap) {
    const ScopedTimeZone zone(kBerlin);
    VirtualRun run(Local("2027-03-28T00:00"));
    run.Add(TimeOfDay(2, 30));
    run.Add(Local("2027-03-28T02:15"));
    run.Run(3);
    EXPECT_EQ(LocalTexts(run), (std::vector<std::string>{"2027-03-28 03:15", "2027-03-28 03:30",
                                                         "2027-03-29 02:30"}));
    EXPECT_EQ(run.Seconds(), (std::vector<double>{2.25 * kHour, 2.5 * kHour, 25.5 * kHour}));
}

TEST(WallClock, ALocalTimeThatOccursTwiceFiresOnceAtItsFirstOccurrence) {
    const ScopedTimeZone zone(kBerlin);
    VirtualRun run(Local("2027-10-31T00:00"));
    run.Add(TimeOfDay(2, 30));
    run.Add(Local("2027-10-31T02:45"));
    run.Run(3);
    // 02:30 and 02:45 summer time; the hour repeated in winter time passes without a firing.
    EXPECT_EQ(LocalTexts(run), (std::vector<std::string>{"2027-10-31 02:30", "2027-10-31 02:45",
                                                         "2027-11-01 02:30"}));
    EXPECT_EQ(run.Seconds(), (std::vector<double>{2.5 * kHour, 2.75 * kHour, 27.5 * kHour}));
}

struct StepCase {
    const char* name;
    double step_seconds;          // the wall clock is set by this, an hour into the run
    std::vector<double> seconds;  // 18:00 (row 0) and two hours after the start (row 1)
    std::vector<int> rows;
    const char* time_of_day_fired_at;  // local
};

class ClockStep : public ::testing::TestWithParam<StepCase> {};

// An hour into a wait for 18:00 (started at 12:00) the wall clock is set: the time of day comes
// when the wall shows 18:00; the offset two hours after the start stays two elapsed hours.
TEST_P(ClockStep, ATimeOfDayIsFoundAgainAnOffsetIsNot) {
    const StepCase& c = GetParam();
    const ScopedTimeZone zone(kBerlin);
    VirtualRun run(Local("2027-06-01T12:00"));
    run.Add(TimeOfDay(18, 0));
    run.Add(-2 * kHour);
    run.Add(Local("2027-06-02T12:00"));
    const Nanoseconds in_an_hour = run.platform.Clock().Elapsed() + NanosecondsFromSeconds(kHour);
    run.platform.AtElapsed(in_an_hour, [&] { run.platform.StepWallClock(c.step_seconds); });
    run.Run(3);
    EXPECT_EQ(run.Seconds(), c.seconds);
    EXPECT_EQ(run.Rows(), c.rows);
    EXPECT_EQ(LocalTexts(run)[std::find(c.rows.begin(), c.rows.end(), 0) - c.rows.begin()],
              c.time_of_day_fired_at);
}

INSTANTIATE_TEST_SUITE_P(
    WallClock, ClockStep,
    ::testing::Values(
        StepCase{"Forward",
                 3 * kHour,
                 {2 * kHour, 3 * kHour, 21 * kHour},
                 {1, 0, 2},
                 "2027-06-01 18:00"},
        StepCase{
            "Back", -3 * kHour, {2 * kHour, 9 * kHour, 27 * kHour}, {1, 0, 2}, "2027-06-01 18:00"},
        // Past 18:00 at once: it fires late, as soon as the step is seen.
        StepCase{"PastTheTime",
                 7 * kHour,
                 {1 * kHour, 2 * kHour, 17 * kHour},
                 {0, 1, 2},
                 "2027-06-01 20:00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WallClock, AStepBackAfterAFiringDoesNotFireItAgain) {
    const ScopedTimeZone zone(kBerlin);
    VirtualRun run(Local("2027-06-01T17:00"));
    run.Add(TimeOfDay(18, 0));
    const Nanoseconds at_half_past =
        run.platform.Clock().Elapsed() + NanosecondsFromSeconds(1.5 * kHour);
    run.platform.AtElapsed(at_half_past, [&] { run.platform.StepWallClock(-kHour); });
    run.Run(2);
    // 18:00, then 18:30 set back to 17:30: the next firing is tomorrow's 18:00.
    EXPECT_EQ(run.Seconds(), (std::vector<double>{1 * kHour, 26 * kHour}));
    EXPECT_EQ(LocalTexts(run), (std::vector<std::string>{"2027-06-01 18:00", "2027-06-02 18:00"}));
}

TEST(WallClock, SleepModeNoticesAStepOfTheWallClock) {
    const ScopedTimeZone zone(kBerlin);
    VirtualRun run(Local("2027-06-01T12:00"), /*sleep_mode=*/true);
    run.Add(TimeOfDay(18, 0));
    const Nanoseconds in_an_hour = run.platform.Clock().Elapsed() + NanosecondsFromSeconds(kHour);
    run.platform.AtElapsed(in_an_hour, [&] { run.platform.StepWallClock(3 * kHour); });
    run.Run(1);
    EXPECT_EQ(run.Seconds(), (std::vector<double>{3 * kHour}));
}

// A run that catches up (after a power cut that ends at 23:30): the day's times have passed,
// and they wait for tomorrow instead of leaving the run; without catching up nothing is left.
TEST(WallClock, CatchingUpAt2330TheTimesOfDayComeTomorrow) {
    const ScopedTimeZone zone(kBerlin);
    for (const bool catching_up : {true, false}) {
        SCOPED_TRACE(catching_up);
        VirtualRun run(Local("2027-03-27T23:30"));
        run.Add(TimeOfDay(18, 30), 0, 0, 0xFFFE0001);
        run.Add(TimeOfDay(23, 0), 0, 0, 0xFFFE0000);
        run.Add(Local("2027-03-20T12:00"));  // a date gone: never
        run.program.SetPastTimesOfDayTomorrow(catching_up);
        if (!catching_up) {
            run.program.StartRun();
            EXPECT_TRUE(run.program.TimeOrder().empty());
            run.program.StopRun();
            continue;
        }
        run.Run(4);
        // The night of the spring change lies between: 18 elapsed hours to 18:30.
        EXPECT_EQ(LocalTexts(run),
                  (std::vector<std::string>{"2027-03-28 18:30", "2027-03-28 23:00",
                                            "2027-03-29 18:30", "2027-03-29 23:00"}));
        EXPECT_EQ(run.Seconds(),
                  (std::vector<double>{18 * kHour, 22.5 * kHour, 42 * kHour, 46.5 * kHour}));
    }
}

}  // namespace
}  // namespace lexaro
