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
    WaitInPieces(
        1000, 10, [&](std::uint64_t) { return ++calls == 3; }, [] { return 0.0; });
    EXPECT_EQ(calls, 3);
}

TEST(WaitInPieces, APieceThatEndsEarlyDoesNotShortenTheTotal) {
    double now = 0;
    int calls = 0;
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

TEST(TimerfdTimer, ExpiresAtTheDueTimeNotAtTheTimeOut) {
    if (!WaitableTimersAvailable()) GTEST_SKIP() << "no timerfd";
    auto timer = SystemTimerPlatform().CreateWaitableTimer();
    ASSERT_NE(timer, nullptr);
    ASSERT_TRUE(timer->Arm(-200000));  // 20 ms
    const auto start = Clock::now();
    timer->Wait(5000);
    const double ms = ElapsedMs(start);
    EXPECT_GE(ms, 19.9);
    EXPECT_LT(ms, 1000);
}

TEST(TimerfdTimer, ReArmingToExpireAtOnceEndsALongWait) {
    if (!WaitableTimersAvailable()) GTEST_SKIP() << "no timerfd";
    auto timer = SystemTimerPlatform().CreateWaitableTimer();
    ASSERT_TRUE(timer->Arm(-600000000LL));  // 60 s
    ASSERT_TRUE(timer->Arm(-1));
    const auto start = Clock::now();
    timer->Wait(60000);
    EXPECT_LT(ElapsedMs(start), 1000);
}

TEST(TimerfdTimer, RejectsAnAbsoluteDueTime) {
    if (!WaitableTimersAvailable()) GTEST_SKIP() << "no timerfd";
    auto timer = SystemTimerPlatform().CreateWaitableTimer();
    EXPECT_FALSE(timer->Arm(5));
}

TEST(SleepMode, TheSwitchMakesThePlatformCreateNoWaitableTimer) {
    ForceSleepMode(true);
    EXPECT_EQ(SystemTimerPlatform().CreateWaitableTimer(), nullptr);
    ForceSleepMode(false);
    if (WaitableTimersAvailable()) {
        EXPECT_NE(SystemTimerPlatform().CreateWaitableTimer(), nullptr);
    }
}

}  // namespace
}  // namespace lexaro
