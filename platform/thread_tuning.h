#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace lexaro {

// The timer thread's real-time priority: modest, below the kernel's interrupt threads (50) and
// the audio servers' threads, above every normal thread.
constexpr int kTimingRealtimePriority = 10;
// Without the real-time class the timer thread asks for this nice level instead.
constexpr int kTimingNice = -10;

// What the kernel lets this process ask for by itself.
struct TimingRights {
    // RLIMIT_RTPRIO's soft limit (RLIM_INFINITY stays as it is).
    unsigned long long rtprio_limit = 0;
    bool cap_sys_nice = false;
};

// The desktop's RealtimeKit: asked only where the process may not raise itself.
enum class RealtimeKitAnswer { kNotAsked, kGranted, kRefused };

// How the timer thread times.
struct TimingClass {
    enum class Source { kNone, kRtprioLimit, kCapability, kRealtimeKit };
    bool real_time = false;
    int priority = 0;  // the real-time priority; 0 when normal
    Source source = Source::kNone;
    bool realtime_kit_refused = false;
    int refused_errno = 0;  // the kernel refused what the rights promised

    bool operator==(const TimingClass&) const = default;
};

// The choice, from the rights and RealtimeKit's answer: SCHED_FIFO at priority 10 (or the
// lower RLIMIT_RTPRIO) when RLIMIT_RTPRIO is above 0 or with CAP_SYS_NICE; else RealtimeKit's
// grant; else the normal class at nice -10 where permitted.
TimingClass ChooseTimingClass(const TimingRights& rights, RealtimeKitAnswer realtime_kit);
// Whether RealtimeKit is worth asking: the process cannot raise itself.
bool NeedsRealtimeKit(const TimingRights& rights);

// "real-time priority 10", or "normal priority (no RLIMIT_RTPRIO; see docs/unattended.md)".
std::string TimingText(const TimingClass& timing);

// The calling thread's rights.
TimingRights ReadTimingRights();

// Asks RealtimeKit to make the thread (a kernel thread id of this process) real-time at the
// priority, or below it where RealtimeKit allows less; returns the priority granted, 0 when
// refused. Installed by the window, which has a D-Bus connection; called on the thread that
// enters timing. Not installed: RealtimeKit is never asked.
using RealtimeKitRequest = std::function<int(pid_t thread_id, int priority)>;
void InstallRealtimeKitRequest(RealtimeKitRequest request);

// RLIMIT_RTTIME, which RealtimeKit requires to be at most its RTTimeUSecMax: the hard limit
// given, the soft limit half of it. A real-time thread that runs to the soft limit without
// blocking goes on in the normal class (a SIGXCPU handler moves it) instead of being killed at
// the hard one. False when the limit could not be set.
bool LimitRealtimeRunTime(unsigned long long hard_us);

// While timing: 1 ns timer slack, the stack's first pages faulted in, and the class chosen
// above for the calling thread. Threads it creates start in the normal class (reset on fork).
// A real-time thread that runs 200 ms without blocking (RLIMIT_RTTIME's soft limit; half the
// hard limit where that is lower) goes on in the normal class until it enters timing again.
// Returns what was granted. Leaving returns to the default slack and the normal class at nice
// 0: an idle timer thread is an ordinary sleeping thread.
TimingClass EnterTimingPriority();
void LeaveTimingPriority();

// What a timer thread entering timing would be granted now: tried on a short-lived thread of
// its own (RealtimeKit asked if installed and needed), which ends at once.
TimingClass TryTimingClass();

}  // namespace lexaro
