/*
 * Tests WaitInPieces, which splits a total wait into calls no longer than a piece limit and
 * measures progress with a supplied clock; fake clocks make its arithmetic exact. It then tests
 * the waitable timer from SystemTimerPlatform, armed at an absolute instant on the scale of
 * SystemLocalClock().Elapsed(), and ForceSleepMode, which makes the platform hand out no timer.
 * The timer tests skip where WaitableTimersAvailable says there is none.
 */
#include "platform/waitable_timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <vector>

namespace lexaro {
namespace {

using Clock = std::chrono::steady_clock;

double ElapsedMs(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

TEST(WaitInPieces, SplitsATimeOutBeyondThePieceLimit) {
    // A fake monotonic clock that each piece moves forward by its length.
    double now = 0;
    std::vector<std::uint64_t> pieces;
    // With pieces of at most INT_MAX (2,147,483,647), four full pieces make 8,589,934,588, and a
    // fifth covers the remaining 1,410,065,412, ending exactly on the total.
    WaitInPieces(
        10'000'000'000ULL, INT_MAX,
        [&](std::uint64_t piece) {
            pieces.push_back(piece);
            now += static_cast<double>(piece);
            return false;
        },
        [&] { return now; });
    ASSERT_EQ(pieces.size(), 5u);
    EXPECT_EQ(pieces[0], static_cast<std::uint64_t>(INT_MAX));
    EXPECT_EQ(now, 10'000'000'000.0);
}

TEST(WaitInPieces, StopsWhenTheEventComes) {
    int calls = 0;
    // The clock never moves here, so only the event answering true on the third call ends the
    // loop.
    WaitInPieces(
        1000, 10, [&](std::uint64_t) { return ++calls == 3; }, [] { return 0.0; });
    EXPECT_EQ(calls, 3);
}

TEST(WaitInPieces, APieceThatEndsEarlyDoesNotShortenTheTotal) {
    double now = 0;
    int calls = 0;
    // Each wake-up covers only half its piece, so one piece cannot reach 100; the loop keeps
    // issuing pieces by the clock until it is within 1 of the total.
    WaitInPieces(
        100, 100,
        [&](std::uint64_t piece) {
            ++calls;
            now += static_cast<double>(piece) / 2;  // every wake-up comes halfway
            return false;
        },
        [&] { return now; });
    EXPECT_GE(now, 100 - 1);
    EXPECT_GT(calls, 1);
}

// An instant the given number of seconds from now, on the scale ArmAt takes.
Nanoseconds ElapsedIn(double seconds) {
    return SystemLocalClock().Elapsed() + NanosecondsFromSeconds(seconds);
}

TEST(TimerfdTimer, ExpiresAtTheDueInstantNotAtTheTimeOut) {
    if (!WaitableTimersAvailable()) GTEST_SKIP() << "no timerfd";
    auto timer = SystemTimerPlatform().CreateWaitableTimer();
    ASSERT_NE(timer, nullptr);
    const Nanoseconds due = ElapsedIn(0.02);
    ASSERT_TRUE(timer->ArmAt(due));
    // A step of the wall clock from outside (the machine's time service) ends a wait early
    // and leaves the timer armed: wait on, as the timer thread does.
    WaitableTimer::WaitEnd end = timer->Wait(5000);
    while (end == WaitableTimer::WaitEnd::kClockSet) end = timer->Wait(5000);
    EXPECT_EQ(end, WaitableTimer::WaitEnd::kExpired);
    // Armed for an instant: never before it, however late the wait began.
    EXPECT_GE(SystemLocalClock().Elapsed(), due);
    // Not before the due instant, and late by less than a second.
    EXPECT_LT(SecondsFromNanoseconds(SystemLocalClock().Elapsed() - due), 1.0);
}

TEST(TimerfdTimer, ReArmingToExpireAtOnceEndsALongWait) {
    if (!WaitableTimersAvailable()) GTEST_SKIP() << "no timerfd";
    auto timer = SystemTimerPlatform().CreateWaitableTimer();
    ASSERT_TRUE(timer->ArmAt(ElapsedIn(60)));
    // Instant 0 is already past, so re-arming replaces the 60 s arm and the timer fires at once.
    ASSERT_TRUE(timer->ArmAt(0));
    const auto start = Clock::now();
    EXPECT_EQ(timer->Wait(60000), WaitableTimer::WaitEnd::kExpired);
    EXPECT_LT(ElapsedMs(start), 1000);
}

TEST(TimerfdTimer, AWaitWithoutExpiryOrClockStepTimesOut) {
    if (!WaitableTimersAvailable()) GTEST_SKIP() << "no timerfd";
    auto timer = SystemTimerPlatform().CreateWaitableTimer();
    ASSERT_TRUE(timer->ArmAt(ElapsedIn(60)));
    // Still armed 60 s ahead, so a 20 ms wait can only end by timing out.
    EXPECT_EQ(timer->Wait(20), WaitableTimer::WaitEnd::kTimedOut);
}

TEST(SleepMode, TheSwitchMakesThePlatformCreateNoWaitableTimer) {
    // The switch is global, so it is set back to false for the tests that follow.
    ForceSleepMode(true);
    EXPECT_EQ(SystemTimerPlatform().CreateWaitableTimer(), nullptr);
    ForceSleepMode(false);
    if (WaitableTimersAvailable()) {
        EXPECT_NE(SystemTimerPlatform().CreateWaitableTimer(), nullptr);
    }
}

}  // namespace
}  // namespace lexaro
