// The scheduler on virtual time: days of firing run in microseconds.
#include <gtest/gtest.h>

#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>

#include "tests/scheduling/virtual_run.h"

namespace lexaro {
namespace {

using testing::Hours;
using testing::kSevenAm;
using testing::VirtualRun;
using Firing = VirtualRun::Firing;

const DateTime kEightAm = 8.0 / 24;
const DateTime kNineAm = kSevenAm + 2.0 / 24;

TEST(Run, WithoutEntriesNothingStarts) {
    VirtualRun run;
    run.program.StartRun();
    EXPECT_FALSE(run.program.Running());
    EXPECT_FALSE(run.program.Timer().Enabled());
}

TEST(Run, EntriesDueTogetherFireInTheTieBreakOrder) {
    VirtualRun run;
    // Relays 1 to 3; of every order of the four rows only 0, 3, 2, 1 leaves relays 1 and 2 on.
    run.Add(0, 0, 0, 0xFFF90001);  // ~00
    run.Add(0, 0, 0, 0xFFFD0007);  // ~1~
    run.Add(0, 0, 0, 0xFFFD0001);  // ~0-
    run.Add(0, 0, 0, 0xFFF80007);  // 111
    run.Run();
    EXPECT_EQ(run.Rows(), (std::vector<int>{0, 3, 2, 1}));
    EXPECT_EQ(run.Seconds(), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(run.State(), 0x0003);
    EXPECT_TRUE(run.Finished());
}

// How entries repeat, loop and come back daily: the firings of a run, each as the seconds after
// the start (07:00 unless given) and the row.
struct EntrySpec {
    StartValue start;
    double interval = 0;
    int iterations = 0;
};
struct ScheduleCase {
    const char* name;
    std::vector<EntrySpec> entries;
    std::vector<Firing> firings;
    bool finished;  // the run ended by itself; otherwise it is stopped after the firings
    bool loop = false;
    DateTime start = kSevenAm;
};

class Schedule : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(Schedule, Fires) {
    const ScheduleCase& c = GetParam();
    VirtualRun run(c.start);
    for (const EntrySpec& e : c.entries) run.Add(e.start, e.interval, e.iterations);
    run.program.SetLoop(c.loop);
    run.Run(c.finished ? 0 : c.firings.size());
    EXPECT_EQ(run.Firings(), c.firings);
    EXPECT_EQ(run.Finished(), c.finished);
}

const DateTime kSecondOfJuneEightAm = 45445 + kEightAm;

INSTANTIATE_TEST_SUITE_P(
    Run, Schedule,
    ::testing::Values(
        ScheduleCase{"NoIntervalFiresOnce", {{-2, 0, 3}}, {{2, 0}}, true},
        ScheduleCase{
            "RepeatsIterationsPlusOneTimes", {{-2, 1, 3}}, {{2, 0}, {3, 0}, {4, 0}, {5, 0}}, true},
        ScheduleCase{"OneRepetition", {{-2, 0.5, 1}}, {{2, 0}, {2.5, 0}}, true},
        ScheduleCase{"NegativeLimitFiresOnce", {{-2, 1, -1}}, {{2, 0}}, true},
        ScheduleCase{"EndlessRepeatFiresUntilStopped",
                     {{0, 10, 0}},
                     {{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}},
                     false},
        ScheduleCase{"LoopRestartsAtOnce",
                     {{0}, {-10}},
                     {{0, 0}, {10, 1}, {10, 0}, {20, 1}, {20, 0}, {30, 1}, {30, 0}},
                     false,
                     true},
        ScheduleCase{"LoopGivesEveryPassItsFullRepetitions",
                     {{-2, 1, 3}},
                     {{2, 0}, {3, 0}, {4, 0}, {5, 0}, {7, 0}, {8, 0}, {9, 0}, {10, 0}},
                     false,
                     true},
        ScheduleCase{"TimeOfDayFiresEveryDayAndNeverEnds",
                     {{kEightAm}},
                     {{Hours(1), 0}, {Hours(25), 0}, {Hours(49), 0}},
                     false},
        ScheduleCase{"TimeOfDayGonePastTodayIsLeftOutOfThePass",
                     {{kEightAm}, {-5}},
                     {{5, 1}},
                     true,
                     false,
                     kNineAm},
        // 08:00, 09:00, 10:00, then daily at 10:00.
        ScheduleCase{"TimeOfDayWithRepeatsKeepsItsCountAcrossDays",
                     {{kEightAm, Hours(1), 2}},
                     {{Hours(1), 0}, {Hours(2), 0}, {Hours(3), 0}, {Hours(27), 0}, {Hours(51), 0}},
                     false},
        ScheduleCase{"TwoTimesOfDayAtTheSameMomentAlternateAcrossDays",
                     {{0}, {kEightAm}, {kEightAm}},
                     {{0, 0},
                      {Hours(1), 2},
                      {Hours(1), 1},
                      {Hours(25), 1},
                      {Hours(25), 2},
                      {Hours(49), 2},
                      {Hours(49), 1}},
                     false},
        ScheduleCase{"TimeOfDayFiresBeforeADateTimeDueAtTheSameMoment",
                     {{kEightAm}, {kSecondOfJuneEightAm}},
                     {{Hours(1), 0}, {Hours(25), 0}, {Hours(25), 1}, {Hours(49), 0}},
                     false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Run, EveryLoopPassGetsAFreshRunStart) {
    VirtualRun run;
    run.Add(0);
    run.Add(-10);
    run.program.SetLoop(true);
    run.Run(7);
    EXPECT_NEAR((run.program.RunStart() - kSevenAm) * 86400, 30, 1e-3);
}

TEST(Run, LoopSwitchedOffDuringARunEndsItAtTheEndOfThePass) {
    VirtualRun run;
    run.Add(0);
    run.Add(-1);
    run.program.SetLoop(true);
    run.OnFiring([&](size_t n) {
        if (n == 3) run.program.SetLoop(false);
    });
    run.Run();
    EXPECT_EQ(run.Seconds(), (std::vector<double>{0, 1, 1, 2}));
    EXPECT_TRUE(run.Finished());
}

TEST(Run, NothingSchedulableStaysRunningWithNothingToFire) {
    VirtualRun run(kNineAm);
    run.Add(45000.5);   // a date long past
    run.Add(kEightAm);  // gone by today
    run.program.SetLoop(true);
    run.program.StartRun();
    EXPECT_TRUE(run.program.Running());
    EXPECT_EQ(run.program.CurrentRow(), -1);
    EXPECT_TRUE(run.program.TimeOrder().empty());
    EXPECT_TRUE(run.program.NothingScheduled());
    // The timer is enabled with nothing to time: it stays idle.
    EXPECT_TRUE(run.program.Timer().Enabled());
    EXPECT_FALSE(run.program.Timer().HasFireTime());
    run.program.StopRun();
    EXPECT_FALSE(run.program.Running());
    EXPECT_FALSE(run.program.NothingScheduled());
    EXPECT_TRUE(run.Firings().empty());
    EXPECT_FALSE(run.Finished());
}

// A run whose entries have fired still has them in its time-ordered list: it had something
// scheduled.
TEST(Run, ARunThatHasFiredHadSomethingScheduled) {
    VirtualRun run(kSevenAm);
    run.Add(kEightAm);
    run.program.StartRun();
    EXPECT_FALSE(run.program.NothingScheduled());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (run.Firings().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(run.Firings().empty());  // virtual days go by fast: every morning at eight
    EXPECT_FALSE(run.program.NothingScheduled());
    run.program.StopRun();
}

TEST(Run, SleepModeFiresAtTheSameMoments) {
    VirtualRun run(kSevenAm, /*sleep_mode=*/true);
    run.Add(-2.5, 1, 2);
    run.Run();
    EXPECT_EQ(run.Seconds(), (std::vector<double>{2.5, 3.5, 4.5}));
}

TEST(Step, AppliesTheRowAfterCurrentIndexInRowOrder) {
    VirtualRun run;
    run.program.Step();
    EXPECT_EQ(run.program.CurrentIndex(), 0);
    EXPECT_TRUE(run.Firings().empty());

    run.Add(0, 0, 0, 0x1);
    run.Add(0, 0, 0, 0x2);
    run.Add(0, 0, 0, 0x4);
    std::vector<int> rows;
    for (int i = 0; i < 4; ++i) {
        run.program.Step();
        rows.push_back(run.program.CurrentIndex());
    }
    EXPECT_EQ(rows, (std::vector<int>{1, 2, 0, 1}));
    EXPECT_EQ(run.State(), 0x2);
    EXPECT_FALSE(run.program.Running());
}

TEST(Rows, SortUsesTheMixedUnitKeyThenTheOrdinal) {
    VirtualRun run;
    for (double start : {45444.25, -20000.0, 0.5, -5.0, -10000.5}) run.Add(start);
    run.program.Sort();
    std::vector<double> starts;
    std::vector<int> ordinals;
    for (int r = 0; r < run.program.EntryCount(); ++r) {
        starts.push_back(run.program.Entry(r).Start);
        ordinals.push_back(run.program.Entry(r).Ordinal);
    }
    // -10000.5 and 0.5 share the key 10000.5: the smaller ordinal comes first.
    EXPECT_EQ(starts, (std::vector<double>{-5, 0.5, -10000.5, -20000, 45444.25}));
    EXPECT_EQ(ordinals, (std::vector<int>{3, 2, 4, 1, 0}));
}

TEST(Rows, DeleteShiftsLaterRowsAndOrdinalsAreNeverRenumbered) {
    VirtualRun run;
    run.Add(-1);
    run.Add(-2);
    run.Add(-3);
    run.program.Delete(-1);
    run.program.Delete(3);
    EXPECT_EQ(run.program.EntryCount(), 3);
    run.program.Delete(0);
    run.Add(-4);
    ASSERT_EQ(run.program.EntryCount(), 3);
    EXPECT_EQ(run.program.Entry(0).Start, -2);
    EXPECT_EQ(run.program.Entry(1).Ordinal, 2);
    EXPECT_EQ(run.program.Entry(2).Ordinal, 2);
}

TEST(Rows, CapacityGrowsInStepsOf64AndEntriesKeepTheirPlace) {
    VirtualRun run;
    std::vector<ProgramEntry*> first;
    for (int i = 0; i < 64; ++i) first.push_back(&run.Add(-i));
    EXPECT_EQ(run.program.Capacity(), 64);
    run.Add(-64);
    EXPECT_EQ(run.program.Capacity(), 128);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(&run.program.Entry(i), first[static_cast<size_t>(i)]);
        EXPECT_EQ(run.program.Entry(i).Start, -i);
    }
    run.program.Clear();
    EXPECT_EQ(run.program.EntryCount(), 0);
    EXPECT_EQ(run.program.Capacity(), 0);
}

TEST(Rows, ResetStopsTheRunAndRewindsCurrentIndex) {
    TlxProgram program;  // real time: the entries lie an hour ahead
    program.Append().Start = -3600;
    program.Append().Start = -7200;
    program.Step();
    program.StartRun();
    ASSERT_TRUE(program.Running());
    program.Reset();
    EXPECT_FALSE(program.Running());
    EXPECT_EQ(program.CurrentIndex(), 0);
    EXPECT_FALSE(program.Timer().Enabled());
}

// A program emptied while it runs (a load replaces it) has no run left: a Start that slipped in
// before the load's Clear must not stay "running" with its timer off.
TEST(Rows, ClearEndsARunUnderWay) {
    TlxProgram program;  // real time: the entry lies an hour ahead
    program.Append().Start = -3600;
    program.StartRun();
    ASSERT_TRUE(program.Running());
    program.Clear();
    EXPECT_FALSE(program.Running());
    EXPECT_FALSE(program.Timer().Enabled());
    program.Append().Start = -3600;
    program.StartRun();
    EXPECT_TRUE(program.Running());
    EXPECT_TRUE(program.Timer().Enabled());
    program.StopRun();
}

TEST(Edits, DeletingTheCurrentEntryDuringARunMovesOnToTheNext) {
    VirtualRun run;
    run.Add(-1, 0, 0);
    run.Add(-2, 0, 0);
    run.Add(-3, 0, 0);
    run.OnFiring([&](size_t n) {
        // On the timer thread, right after row 0 fired: row 1 is current now.
        if (n == 1) run.program.Delete(1);
    });
    run.Run();
    EXPECT_EQ(run.Firings(), (std::vector<Firing>{{1, 0}, {3, 1}}));  // old row 2, now row 1
}

}  // namespace
}  // namespace lexaro

namespace lexaro {
namespace {

// A handler of OnStep that throws ends the run visibly: OnFinished comes, the run and its timer
// stop, RunError says why, and the next Start runs as usual.
TEST(Run, AHandlerThatThrowsEndsTheRunWithItsReason) {
    struct Case {
        const char* reason;
        void (*fail)();
    } const cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }},
        {"the board caught fire", [] { throw std::runtime_error("the board caught fire"); }},
        {"unknown error", [] { throw 42; }},
    };
    for (const Case& c : cases) {
        VirtualRun run;
        run.Add(0, 10, 0);  // every 10 s, without end
        bool failing = true;
        run.OnFiring([&](size_t count) {
            if (failing && count == 2) c.fail();
        });
        run.Run();
        EXPECT_TRUE(run.Finished()) << c.reason;
        EXPECT_FALSE(run.program.Running()) << c.reason;
        EXPECT_FALSE(run.program.Timer().Enabled()) << c.reason;
        EXPECT_EQ(run.program.RunError(), c.reason);
        EXPECT_EQ(run.Firings().size(), 2u) << c.reason;

        failing = false;
        run.program.StartRun();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (run.Firings().size() < 5 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        run.program.StopRun();
        EXPECT_GE(run.Firings().size(), 5u) << c.reason;
        EXPECT_EQ(run.program.RunError(), "") << c.reason;
    }
}

}  // namespace
}  // namespace lexaro
