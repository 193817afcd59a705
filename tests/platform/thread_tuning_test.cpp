/*
 * Tests how the timing thread's scheduling class is chosen, described and entered.
 * ChooseTimingClass is a pure function of TimingRights and RealtimeKit's answer, so its cases run
 * on any machine, while TryTimingClass and EnterTimingPriority act on real threads and skip where
 * the machine gives no real-time rights. InstallRealtimeKitRequest lets a test answer in
 * RealtimeKit's place, and WithoutRealtimeRights removes the rights for its lifetime so that
 * request is reached. ShouldLockMemory is checked as a pure decision from the lock limit, the
 * capability, the mapping size and the RAM size.
 */
#include "platform/thread_tuning.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/memory_lock.h"
#include "tests/support/without_realtime_rights.h"

namespace lexaro {
namespace {

using Source = TimingClass::Source;
// Passed as an RLIMIT_RTPRIO value, it stands for no limit.
constexpr unsigned long long kUnlimited = RLIM_INFINITY;

// One row: the rights and RealtimeKit's answer going in, then the class expected back.
struct ChoiceCase {
    const char* name;
    unsigned long long rtprio_limit;
    bool cap_sys_nice;
    RealtimeKitAnswer realtime_kit;
    bool real_time;
    int priority;
    Source source;
};

TEST(TimingClassChoice, FollowsTheRightsThenRealtimeKit) {
    // The capability gives priority 10 even over a small limit; any positive limit gives the
    // smaller of it and 10 (limit 5 gives 5, 99 gives 10) and outranks a RealtimeKit grant; only
    // with neither does RealtimeKit's answer decide.
    const ChoiceCase cases[] = {
        {"nothing", 0, false, RealtimeKitAnswer::kNotAsked, false, 0, Source::kNone},
        {"RealtimeKit refused", 0, false, RealtimeKitAnswer::kRefused, false, 0, Source::kNone},
        {"RealtimeKit granted", 0, false, RealtimeKitAnswer::kGranted, true, 10,
         Source::kRealtimeKit},
        {"limit 1", 1, false, RealtimeKitAnswer::kNotAsked, true, 1, Source::kRtprioLimit},
        {"limit 5 beats RealtimeKit", 5, false, RealtimeKitAnswer::kGranted, true, 5,
         Source::kRtprioLimit},
        {"limit 10", 10, false, RealtimeKitAnswer::kNotAsked, true, 10, Source::kRtprioLimit},
        {"limit 99", 99, false, RealtimeKitAnswer::kRefused, true, 10, Source::kRtprioLimit},
        {"unlimited", kUnlimited, false, RealtimeKitAnswer::kNotAsked, true, 10,
         Source::kRtprioLimit},
        {"capability", 0, true, RealtimeKitAnswer::kNotAsked, true, 10, Source::kCapability},
        {"capability over limit 3", 3, true, RealtimeKitAnswer::kNotAsked, true, 10,
         Source::kCapability},
    };
    for (const ChoiceCase& c : cases) {
        const TimingRights rights{c.rtprio_limit, c.cap_sys_nice};
        const TimingClass got = ChooseTimingClass(rights, c.realtime_kit);
        EXPECT_EQ(got.real_time, c.real_time) << c.name;
        EXPECT_EQ(got.priority, c.priority) << c.name;
        EXPECT_EQ(got.source, c.source) << c.name;
        // RealtimeKit matters exactly where the rights give nothing.
        EXPECT_EQ(NeedsRealtimeKit(rights), c.rtprio_limit == 0 && !c.cap_sys_nice) << c.name;
    }
}

TEST(TimingClassChoice, TextSaysWhatWasGranted) {
    EXPECT_EQ(TimingText(ChooseTimingClass({10, false}, RealtimeKitAnswer::kNotAsked)),
              "real-time priority 10");
    EXPECT_EQ(TimingText(ChooseTimingClass({3, false}, RealtimeKitAnswer::kNotAsked)),
              "real-time priority 3");
    EXPECT_EQ(TimingText(ChooseTimingClass({0, false}, RealtimeKitAnswer::kNotAsked)),
              "normal priority (no RLIMIT_RTPRIO; see docs/unattended.md)");
    EXPECT_EQ(TimingText(ChooseTimingClass({0, false}, RealtimeKitAnswer::kRefused)),
              "normal priority (no RLIMIT_RTPRIO, RealtimeKit refused; see docs/unattended.md)");
    // A default TimingClass with only refused_errno set: the text carries strerror of that errno.
    TimingClass refused;
    refused.refused_errno = EPERM;
    EXPECT_EQ(TimingText(refused),
              "normal priority (real-time refused: Operation not permitted; see "
              "docs/unattended.md)");
}

TEST(MemoryLockChoice, LocksOnlyWithRoomToGrow) {
    constexpr unsigned long long kMiB = 1 << 20;
    constexpr unsigned long long kRam = 4096 * kMiB;
    EXPECT_TRUE(ShouldLockMemory(8 * kMiB, true, 60 * kMiB, kRam));      // CAP_IPC_LOCK
    // ShouldLockMemory's arguments are the lock limit, the CAP_IPC_LOCK flag, the mapping size and
    // the RAM size.
    EXPECT_TRUE(ShouldLockMemory(kUnlimited, false, 60 * kMiB, kRam));   // LimitMEMLOCK=infinity
    // Room for as much again: 128 MiB covers 2 × 60 = 120 MiB, while 100 MiB below does not.
    EXPECT_TRUE(ShouldLockMemory(128 * kMiB, false, 60 * kMiB, kRam));   // room for as much again
    EXPECT_FALSE(ShouldLockMemory(100 * kMiB, false, 60 * kMiB, kRam));  // would fit, no room
    EXPECT_FALSE(ShouldLockMemory(8 * kMiB, false, 60 * kMiB, kRam));    // the usual 8 MiB
    // A mapping larger than a quarter of the machine (a sanitizer's shadow) is never locked.
    EXPECT_FALSE(ShouldLockMemory(kUnlimited, true, 20000 * kRam, kRam));
    EXPECT_FALSE(ShouldLockMemory(kUnlimited, true, 0, kRam));  // size unknown
}

// Also forgets the RealtimeKit request a test installed.
class WithoutRights : public WithoutRealtimeRights {
  public:
    // The derived destructor runs before the base one, so the request is forgotten before the
    // rights come back.
    ~WithoutRights() { InstallRealtimeKitRequest(nullptr); }
};

TEST(RealtimeKitRequest, IsAskedForTheTimingThreadOnlyWithoutRights) {
    // Atomics, because the request is made for the trial thread rather than the test thread, as
    // the gettid check below shows.
    std::atomic<pid_t> asked_for{0};
    std::atomic<int> asked_priority{0};
    std::atomic<int> asks{0};
    int grant = 0;
    InstallRealtimeKitRequest([&](pid_t thread, int priority) {
        asked_for = thread;
        asked_priority = priority;
        ++asks;
        return grant;
    });
    {
        // The rights are gone only inside this scope.
        const WithoutRights without;
        ASSERT_TRUE(NeedsRealtimeKit(ReadTimingRights()));
        TimingClass got = TryTimingClass();
        EXPECT_FALSE(got.real_time);
        // A grant of 0 is taken as RealtimeKit refusing.
        EXPECT_TRUE(got.realtime_kit_refused);
        EXPECT_EQ(asks, 1);
        // The trial thread is asked for, not the caller.
        EXPECT_NE(asked_for, static_cast<pid_t>(syscall(SYS_gettid)));
        EXPECT_GT(asked_for, 0);
        EXPECT_EQ(asked_priority, kTimingRealtimePriority);

        // A grant counts as real-time, whatever the kernel was told by the fake.
        grant = 10;
        got = TryTimingClass();
        EXPECT_TRUE(got.real_time);
        EXPECT_EQ(got.source, Source::kRealtimeKit);
        EXPECT_EQ(got.priority, 10);
        // RealtimeKit's maximum below ours: the priority it gave is the one said.
        grant = 4;
        EXPECT_EQ(TimingText(TryTimingClass()), "real-time priority 4");
        // Three asks in total, one for each TryTimingClass call in the scope.
        EXPECT_EQ(asks, 3);
    }
    // With the rights back (this test runs as root, or with RLIMIT_RTPRIO), it is not asked.
    if (NeedsRealtimeKit(ReadTimingRights())) GTEST_SKIP() << "no RLIMIT_RTPRIO nor CAP_SYS_NICE";
    InstallRealtimeKitRequest([&](pid_t, int) {
        ++asks;
        return 10;
    });
    TryTimingClass();
    InstallRealtimeKitRequest(nullptr);
    // The count is still 3: with the rights present, the installed request was never called.
    EXPECT_EQ(asks, 3);
}

TEST(TimingPriority, EnteredAndLeftOnTheCallingThreadOnly) {
    if (NeedsRealtimeKit(ReadTimingRights()))
        GTEST_SKIP() << "no RLIMIT_RTPRIO nor CAP_SYS_NICE here: the real-time class is not ours";
    std::thread timing([] {
        const TimingClass got = EnterTimingPriority();
        // A refusal is not failed here; the TryTimingClass check at the end reports it as a skip.
        if (got.refused_errno != 0) {
            LeaveTimingPriority();
            return;  // checked below
        }
        ASSERT_TRUE(got.real_time);
        sched_param param{};
        // SCHED_RESET_ON_FORK is set along with SCHED_FIFO, which is why the child thread below
        // starts in SCHED_OTHER.
        EXPECT_EQ(sched_getscheduler(0), SCHED_FIFO | SCHED_RESET_ON_FORK);
        sched_getparam(0, &param);
        EXPECT_EQ(param.sched_priority, got.priority);
        // A thread it starts (a board's writer) is normal.
        std::thread child([] { EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER); });
        child.join();
        LeaveTimingPriority();
        // Leaving restores both the normal class and a nice value of 0.
        EXPECT_EQ(sched_getscheduler(0) & ~SCHED_RESET_ON_FORK, SCHED_OTHER);
        EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))), 0);
    });
    timing.join();
    EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);  // the caller's own class never moved
    const TimingClass tried = TryTimingClass();
    if (tried.refused_errno != 0)
        GTEST_SKIP() << "the kernel refuses SCHED_FIFO here: " << TimingText(tried);
    EXPECT_TRUE(tried.real_time);
}

}  // namespace
}  // namespace lexaro
