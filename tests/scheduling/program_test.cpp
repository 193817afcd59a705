// The scheduler on virtual time: days of firing run in microseconds.
#include <gtest/gtest.h>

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
    run.Add(0, 0, 0, 0x00000001);  // relay 1 on
    run.Add(0, 0, 0, 0x00000000);  // relay 1 off
    run.Add(0, 0, 0, 0xFFFF0001);  // relay 1 toggled
    run.Add(0, 0, 0, 0xFFFE0000);  // relay 1 off
    run.Run();
    EXPECT_EQ(run.Rows(), (std::vector<int>{0, 3, 2, 1}));
    EXPECT_EQ(run.Seconds(), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(run.State(), 0x0000);  // on, off, toggled on, off
    EXPECT_TRUE(run.Finished());
    EXPECT_FALSE(run.program.Running());
}

TEST(Run, RepeatsAnEntryIterationsPlusOneTimes) {
    struct Case {
        const char* name;
        double interval;
        int iterations;
        std::vector<double> seconds;
    };
    const std::vector<Case> cases = {
        {"no interval", 0, 3, {2}},
        {"three repetitions", 1, 3, {2, 3, 4, 5}},
        {"one repetition", 0.5, 1, {2, 2.5}},
        {"negative limit", 1, -1, {2}},
    };
    for (const auto& c : cases) {
        VirtualRun run;
        run.Add(-2, c.interval, c.iterations);
        run.Run();
        EXPECT_EQ(run.Seconds(), c.seconds) << c.name;
        EXPECT_TRUE(run.Finished()) << c.name;
    }
}

TEST(Run, EndlessRepeatFiresUntilStopped) {
    VirtualRun run;
    run.Add(0, 10, 0);
    run.Run(5);
    EXPECT_EQ(run.Seconds(), (std::vector<double>{0, 10, 20, 30, 40}));
    EXPECT_FALSE(run.Finished());
    EXPECT_FALSE(run.program.Running());
}

TEST(Run, LoopRestartsAtOnceWithAFreshRunStart) {
    VirtualRun run;
    run.Add(0);
    run.Add(-10);
    run.program.SetLoop(true);
    run.Run(7);
    EXPECT_EQ(run.Seconds(), (std::vector<double>{0, 10, 10, 20, 20, 30, 30}));
    EXPECT_EQ(run.Rows(), (std::vector<int>{0, 1, 0, 1, 0, 1, 0}));
    EXPECT_NEAR((run.program.RunStart() - kSevenAm) * 86400, 30, 1e-3);
}

TEST(Run, LoopGivesEveryPassItsFullRepetitions) {
    VirtualRun run;
    run.Add(-2, 1, 3);
    run.program.SetLoop(true);
    run.Run(8);
    EXPECT_EQ(run.Seconds(), (std::vector<double>{2, 3, 4, 5, 7, 8, 9, 10}));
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

TEST(Run, TimeOfDayFiresEveryDayAndNeverEnds) {
    VirtualRun run;
    run.Add(kEightAm);
    run.Run(3);
    EXPECT_EQ(run.Seconds(), (std::vector<double>{Hours(1), Hours(25), Hours(49)}));
    EXPECT_FALSE(run.Finished());
}

TEST(Run, TimeOfDayGonePastTodayIsLeftOutOfThePass) {
    VirtualRun run(kNineAm);
    run.Add(kEightAm);
    run.Add(-5);
    run.Run();
    EXPECT_EQ(run.Rows(), (std::vector<int>{1}));
    EXPECT_EQ(run.Seconds(), (std::vector<double>{5}));
    EXPECT_TRUE(run.Finished());
}

TEST(Run, TimeOfDayWithRepeatsKeepsItsCountAcrossDays) {
    VirtualRun run;
    run.Add(kEightAm, Hours(1), 2);
    run.Run(5);
    // 08:00, 09:00, 10:00, then daily at 10:00.
    EXPECT_EQ(run.Seconds(),
              (std::vector<double>{Hours(1), Hours(2), Hours(3), Hours(27), Hours(51)}));
}

TEST(Run, TwoTimesOfDayAtTheSameMomentAlternateAcrossDays) {
    VirtualRun run;
    run.Add(0);
    run.Add(kEightAm);  // A
    run.Add(kEightAm);  // B
    run.Run(7);
    EXPECT_EQ(run.Rows(), (std::vector<int>{0, 2, 1, 1, 2, 2, 1}));
    EXPECT_EQ(run.Seconds(), (std::vector<double>{0, Hours(1), Hours(1), Hours(25), Hours(25),
                                                  Hours(49), Hours(49)}));
}

TEST(Run, TimeOfDayFiresBeforeADateTimeDueAtTheSameMoment) {
    VirtualRun run;
    run.Add(kEightAm);
    run.Add(45445 + kEightAm);  // 2 June 2024, 08:00
    run.Run(4);
    EXPECT_EQ(run.Firings(),
              (std::vector<Firing>{{Hours(1), 0}, {Hours(25), 0}, {Hours(25), 1}, {Hours(49), 0}}));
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
    run.program.Timer().SetEnabled(true);  // already enabled: nothing moves
    EXPECT_TRUE(run.Firings().empty());
    EXPECT_FALSE(run.Finished());
    run.program.StopRun();
    EXPECT_FALSE(run.program.Running());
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
