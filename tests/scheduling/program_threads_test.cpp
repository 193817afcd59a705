// The scheduler in real time on its timer thread, and edits made while it fires.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <utility>

#include "platform/event_pump.h"
#include "scheduling/tTProg.h"
#include "tests/support/watchdog.h"

namespace lexaro {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// The test reads a negative Start as a delay after the run start. Offsets 0.06, 0.02 and 0.04 make
// rows 1, 2 and 0 due at 0.02, 0.04 and 0.06 s, so that is the firing order and timing it expects.
TEST(RealTimeRun, EntriesFireOnTheTimerThreadInOrderAndOnTime) {
    TlxProgram program;
    std::mutex mutex;
    std::vector<std::pair<int, double>> firings;  // row, seconds after RunStart
    std::atomic<bool> finished{false};
    std::atomic<bool> all_on_timer_thread{true};
    program.SetOnStep([&](PatternWord) {
        // The thread check is kept in an atomic because the handler runs on the timer thread, and
        // gtest assertions are made only from the test thread.
        if (!program.Timer().OnTimerThread()) all_on_timer_thread = false;
        std::lock_guard lock(mutex);
        firings.emplace_back(
            program.CurrentIndex(),
            SecondsFromNanoseconds(SystemLocalClock().Elapsed() - program.RunStartElapsed()));
    });
    program.SetOnFinished([&](TlxProgram&) { finished = true; });
    for (double offset : {0.06, 0.02, 0.04}) program.Append().Start = -offset;
    program.StartRun();
    // Polls for at most 5 s, so a run that never finishes fails the ASSERT below instead of
    // hanging the test.
    const auto end = SteadyClock::now() + 5s;
    while (!finished && SteadyClock::now() < end) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(finished);
    EXPECT_TRUE(all_on_timer_thread);
    std::lock_guard lock(mutex);
    ASSERT_EQ(firings.size(), 3u);
    const std::vector<int> rows = {firings[0].first, firings[1].first, firings[2].first};
    EXPECT_EQ(rows, (std::vector<int>{1, 2, 0}));
    const double due[] = {0.02, 0.04, 0.06};
    for (size_t i = 0; i < 3; ++i) {
        // The 1e-6 s slack absorbs rounding in the conversion to seconds. The 0.5 s upper bound
        // allows for a loaded machine.
        EXPECT_GE(firings[i].second, due[i] - 1e-6) << "fired early";
        EXPECT_LT(firings[i].second, due[i] + 0.5) << "fired far too late";
    }
}

TEST(RealTimeRun, StopDuringALongWaitReturnsPromptlyAndNothingFires) {
    TlxProgram program;
    std::atomic<int> fired{0};
    program.SetOnStep([&](PatternWord) { ++fired; });
    program.Append().Start = -3600;
    program.StartRun();
    const auto end = SteadyClock::now() + 5s;
    while (!program.Timer().Waiting() && SteadyClock::now() < end) std::this_thread::sleep_for(1ms);
    const auto start = SteadyClock::now();
    program.StopRun();
    EXPECT_LT(std::chrono::duration<double>(SteadyClock::now() - start).count(), 1.0);
    EXPECT_FALSE(program.Running());
    EXPECT_FALSE(program.Timer().Active());
    EXPECT_EQ(fired, 0);
}

// A Start that the event loop handles while a Stop waits (two quick F12 presses) never fires an
// entry early and never keeps the Stop from returning.
TlxProgram* program_to_start = nullptr;
void PumpThatStartsOnce() {
    // std::exchange clears the pointer before starting the run. The pump therefore starts the
    // program at most once per arming, even if it is called again during that StartRun.
    if (TlxProgram* program = std::exchange(program_to_start, nullptr)) program->StartRun();
}

TEST(RealTimeRun, AStartHandledDuringAStopNeitherFiresEarlyNorHangsTheStop) {
    TlxProgram program;
    std::atomic<int> fired{0};
    program.SetOnStep([&](PatternWord) { ++fired; });
    program.Append().Start = -3600;  // due in an hour
    InstallEventPump(PumpThatStartsOnce);
    // The race between the queued Start and the Stop is not hit every time, so it is repeated up
    // to 20 rounds. The loop stops early once anything has fired.
    for (int round = 0; round < 20 && fired == 0; ++round) {
        program.StartRun();
        const auto end = SteadyClock::now() + 5s;
        while (!program.Timer().Waiting() && SteadyClock::now() < end)
            std::this_thread::sleep_for(1ms);
        program_to_start = &program;
        {
            // The watchdog's scope covers only this StopRun, the call that must not hang.
            test_support::Watchdog watchdog(20s, "StopRun with a Start queued");
            program.StopRun();
        }
        // Clears the pointer in case the pump never ran, so no later pump call can start the
        // program.
        program_to_start = nullptr;
        std::this_thread::sleep_for(20ms);
        // Ends any run that the pump's Start began, so each round begins from a stopped program.
        program.StopRun();
    }
    // Uninstalled so that no later pump call reaches this test's function.
    InstallEventPump(nullptr);
    EXPECT_EQ(fired, 0) << "an entry due in an hour fired";
}

// A Reset that meets a firing under way still leaves CurrentIndex 0, so the next Step applies
// row 1.
TEST(RealTimeRun, ResetDuringAFiringLeavesCurrentIndexZero) {
    TlxProgram program;
    std::atomic<int> fired{0};
    program.SetOnStep([&](PatternWord) { ++fired; });
    program.Append().Start = -3600;
    ProgramEntry& busy = program.Append();  // row 1 fires without pause
    busy.Interval = 1e-9;
    // Each round waits for 1 + round % 7 firings before the Reset; round 9, for example, waits for
    // 3. This makes the Reset land at varying points among the firings.
    for (int round = 0; round < 500; ++round) {
        fired = 0;
        program.StartRun();
        while (fired < 1 + round % 7) std::this_thread::yield();
        program.Reset();
        ASSERT_EQ(program.CurrentIndex(), 0) << "round " << round;
    }
}

// One thread appends, deletes, sorts and edits at random while hundreds of 1 ms repeating
// entries fire. Every entry's pattern is its own id, so a firing names its entry.
TEST(EditsDuringARun, NoCrashAndNoEntryFiresAfterItsDeleteReturned) {
    TlxProgram program;
    std::mutex mutex;
    std::set<PatternWord> deleted;
    std::atomic<int> fired{0};
    std::atomic<int> fired_after_delete{0};
    program.SetOnStep([&](PatternWord id) {
        ++fired;
        std::lock_guard lock(mutex);
        if (deleted.count(id)) ++fired_after_delete;
    });
    PatternWord next_id = 1;
    auto append = [&] {
        ProgramEntry& e = program.Append();
        // Start times are spread over 0 to 6 ms by next_id % 7; id 10, for example, gets -0.003.
        e.Start = -0.001 * (next_id % 7);
        e.Interval = 0.001;
        e.Iterations = 0;
        e.Pattern = next_id++;
    };
    for (int i = 0; i < 300; ++i) append();
    program.StartRun();

    // The fixed seed repeats the same sequence of choices, though thread timing still varies from
    // run to run.
    std::mt19937 random(7);
    const auto end = SteadyClock::now() + 1500ms;
    int edits = 0;
    while (SteadyClock::now() < end) {
        const int count = program.EntryCount();
        // With no entries the row is 0, and every case that uses row checks count first.
        const int row = count ? std::uniform_int_distribution<int>(0, count - 1)(random) : 0;
        switch (std::uniform_int_distribution<int>(0, 9)(random)) {
            case 0:
            case 1:
                append();
                break;
            case 2:
            case 3:
                // At least one entry is always kept.
                if (count > 1) {
                    // The id is read before Delete, because afterwards row names another entry.
                    // The id is added to the set only after Delete has returned, so only firings
                    // after that return are counted.
                    const PatternWord id = program.Entry(row).Pattern;
                    program.Delete(row);
                    std::lock_guard lock(mutex);
                    deleted.insert(id);
                }
                break;
            case 4:
                program.Sort();
                break;
            case 5:
                if (count) program.Entry(row).Interval = 0.001 * (1 + row % 3);
                break;
            case 6:
                if (count) program.Entry(row).Iterations = row % 4;
                break;
            case 7:
                if (count) program.Entry(row).Start = -0.002;
                break;
            case 8:
                program.SetLoop(!program.Loop());
                break;
            case 9:
                // Restarts only when the edit count is a multiple of 50, so stop and start happen
                // rarely among the edits.
                if (edits % 50 == 0) {
                    program.StopRun();
                    program.StartRun();
                }
                break;
        }
        ++edits;
        // A short sleep every 100 edits gives the timer thread time to fire between bursts of
        // edits.
        if (edits % 100 == 0) std::this_thread::sleep_for(1ms);
    }
    program.StopRun();
    EXPECT_GT(fired, 100);
    EXPECT_EQ(fired_after_delete, 0);

    // Clear while running, then run again: nothing left to fire.
    program.StartRun();
    // Reset and Clear are called on a running program, and the test then expects no entries left.
    program.Reset();
    program.Clear();
    EXPECT_EQ(program.EntryCount(), 0);
}

}  // namespace
}  // namespace lexaro
