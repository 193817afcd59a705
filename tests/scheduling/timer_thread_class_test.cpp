#include <gtest/gtest.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/thread_tuning.h"
#include "scheduling/realtimer.h"
#include "scheduling/tTProg.h"

namespace lexaro {
namespace {

using namespace std::chrono_literals;

// The timer thread times in SCHED_FIFO where the process may ask for it, and is an ordinary
// thread again when idle. Real time, on the system's timer.
TEST(TimerThreadClass, RealTimeWhileTimingNormalWhenIdle) {
    const TimingClass expected = TryTimingClass();
    if (!expected.real_time)
        GTEST_SKIP() << "this machine grants no real-time class: " << TimingText(expected);
    TRealTimer timer;
    std::atomic<int> policy{-1};
    std::atomic<int> priority{-1};
    std::atomic<pid_t> thread{0};
    std::atomic<int> fired{0};
    timer.SetOnTimer([&](TRealTimer&) {
        sched_param param{};
        sched_getparam(0, &param);
        priority = param.sched_priority;
        policy = sched_getscheduler(0);
        thread = static_cast<pid_t>(syscall(SYS_gettid));
        ++fired;
    });
    timer.SetInterval(0.005);
    timer.SetEnabled(true);
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (fired < 2 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    timer.SetEnabled(false);
    ASSERT_GE(fired, 2);
    EXPECT_EQ(policy, SCHED_FIFO | SCHED_RESET_ON_FORK);
    EXPECT_EQ(priority, expected.priority);

    // Idle: back in the normal class (the thread leaves it just after going idle).
    int idle_policy = -1;
    while (std::chrono::steady_clock::now() < end + 5s) {
        idle_policy = sched_getscheduler(thread) & ~SCHED_RESET_ON_FORK;
        if (idle_policy == SCHED_OTHER) break;
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(idle_policy, SCHED_OTHER);
}

// A looping program whose pass takes no time fires for ever without blocking: the timer thread
// must not hold a core in the real-time class. After RLIMIT_RTTIME's soft limit it goes on in
// the normal class.
TEST(TimerThreadClass, AZeroLengthLoopFallsBackToTheNormalClass) {
    const TimingClass expected = TryTimingClass();
    if (!expected.real_time)
        GTEST_SKIP() << "this machine grants no real-time class: " << TimingText(expected);
    TlxProgram program;
    program.Append().Pattern = PatternToggleAll;  // offset 0
    program.SetLoop(true);
    std::atomic<int> policy{-1};
    std::atomic<long> firings{0};
    program.SetOnStep([&](PatternWord) {
        if (++firings % 1024 == 0) policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    });
    program.StartRun();
    const auto end = std::chrono::steady_clock::now() + 5s;
    bool saw_real_time = false;
    while (std::chrono::steady_clock::now() < end) {
        saw_real_time = saw_real_time || policy == SCHED_FIFO;
        if (saw_real_time && policy == SCHED_OTHER) break;
        std::this_thread::sleep_for(1ms);
    }
    program.StopRun();
    EXPECT_TRUE(saw_real_time);
    EXPECT_EQ(policy, SCHED_OTHER) << firings << " firings";
}

}  // namespace
}  // namespace lexaro
