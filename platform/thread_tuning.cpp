#include "platform/thread_tuning.h"

#include <linux/capability.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

namespace lexaro {
namespace {

constexpr unsigned long kDefaultTimerSlackNs = 50000;
// The stack a firing may use, faulted in before the first one.
constexpr std::size_t kPrefaultStackBytes = 128 * 1024;
// The longest a real-time timer thread runs without blocking (a burst of 10,000 entries due at
// once takes a few ms).
constexpr rlim_t kRunTimeGuardUs = 200000;

pid_t ThreadId() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

std::mutex& RequestMutex() {
    static std::mutex mutex;
    return mutex;
}

RealtimeKitRequest& InstalledRequest() {
    static RealtimeKitRequest request;
    return request;
}

RealtimeKitRequest CurrentRequest() {
    std::lock_guard lock(RequestMutex());
    return InstalledRequest();
}

bool EffectiveCapability(int capability) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    return (data[CAP_TO_INDEX(capability)].effective & CAP_TO_MASK(capability)) != 0;
}

// Touches the stack a firing may use, so that its pages are there before the first one (and
// locked too where the process's memory is).
[[gnu::noinline]] void PrefaultStack() {
    volatile unsigned char pages[kPrefaultStackBytes];
    for (std::size_t i = 0; i < sizeof pages; i += 4096) pages[i] = 0;
}

// The class for the calling thread; threads it creates start normal.
int SetScheduler(int policy, int priority) {
    sched_param param{};
    param.sched_priority = priority;
    return sched_setscheduler(0, policy | SCHED_RESET_ON_FORK, &param) == 0 ? 0 : errno;
}

// The thread in the real-time class, for the run-time guard.
std::atomic<pid_t> realtime_thread{0};

// RLIMIT_RTTIME's soft limit passed: the real-time thread has run that long without blocking
// (a burst of thousands of entries due at once). It goes on in the normal class rather than be
// killed at the hard limit.
void DemoteRealtimeThread(int) {
    const int saved_errno = errno;
    if (const pid_t thread = realtime_thread.load()) {
        sched_param param{};
        sched_setscheduler(thread, SCHED_OTHER | SCHED_RESET_ON_FORK, &param);
    }
    errno = saved_errno;
}

void InstallDemotion() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_handler = DemoteRealtimeThread;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGXCPU, &action, nullptr);
    });
}

// Set again before each grant: the kernel moves the soft limit on by a second when it passes.
bool SetRunTimeLimit(rlim_t soft, rlim_t hard) {
    const rlimit limit{soft, hard};
    return setrlimit(RLIMIT_RTTIME, &limit) == 0;
}

// Before the thread raises itself: a real-time thread that runs without blocking for
// kRunTimeGuardUs (a looping program whose pass takes no time fires for ever) is moved back to
// the normal class rather than hold a core. Within a lower hard limit, at half of it.
void GuardRunTime() {
    InstallDemotion();
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0) return;
    SetRunTimeLimit(limit.rlim_max == RLIM_INFINITY ? kRunTimeGuardUs : limit.rlim_max / 2,
                    limit.rlim_max);
}

}  // namespace

TimingClass ChooseTimingClass(const TimingRights& rights, RealtimeKitAnswer realtime_kit) {
    TimingClass timing;
    if (rights.rtprio_limit > 0 || rights.cap_sys_nice) {
        timing.real_time = true;
        // With the capability the limit does not apply; without it, at most the limit.
        timing.priority = rights.cap_sys_nice ? kTimingRealtimePriority
                                              : static_cast<int>(std::min<unsigned long long>(
                                                    rights.rtprio_limit, kTimingRealtimePriority));
        timing.source = rights.cap_sys_nice && rights.rtprio_limit < kTimingRealtimePriority
                            ? TimingClass::Source::kCapability
                            : TimingClass::Source::kRtprioLimit;
        return timing;
    }
    if (realtime_kit == RealtimeKitAnswer::kGranted) {
        timing.real_time = true;
        timing.priority = kTimingRealtimePriority;
        timing.source = TimingClass::Source::kRealtimeKit;
    }
    timing.realtime_kit_refused = realtime_kit == RealtimeKitAnswer::kRefused;
    return timing;
}

bool NeedsRealtimeKit(const TimingRights& rights) {
    return !ChooseTimingClass(rights, RealtimeKitAnswer::kNotAsked).real_time;
}

std::string TimingText(const TimingClass& timing) {
    if (timing.real_time) return "real-time priority " + std::to_string(timing.priority);
    std::string why = "no RLIMIT_RTPRIO";
    if (timing.refused_errno != 0)
        why = std::string("real-time refused: ") + std::strerror(timing.refused_errno);
    if (timing.realtime_kit_refused) why += ", RealtimeKit refused";
    return "normal priority (" + why + "; see docs/unattended.md)";
}

TimingRights ReadTimingRights() {
    TimingRights rights;
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0) rights.rtprio_limit = limit.rlim_cur;
    rights.cap_sys_nice = EffectiveCapability(CAP_SYS_NICE);
    return rights;
}

void InstallRealtimeKitRequest(RealtimeKitRequest request) {
    std::lock_guard lock(RequestMutex());
    InstalledRequest() = std::move(request);
}

TimingClass EnterTimingPriority() {
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    PrefaultStack();
    const TimingRights rights = ReadTimingRights();
    TimingClass timing = ChooseTimingClass(rights, RealtimeKitAnswer::kNotAsked);
    if (timing.real_time) {
        GuardRunTime();
        // Refused after all (a container, a cgroup without real-time runtime): said so, and
        // timed as without the rights.
        if (const int error = SetScheduler(SCHED_FIFO, timing.priority); error != 0) {
            timing = TimingClass{};
            timing.refused_errno = error;
        }
    } else if (const RealtimeKitRequest request = CurrentRequest()) {
        const int granted = request(ThreadId(), kTimingRealtimePriority);
        timing = ChooseTimingClass(
            rights, granted > 0 ? RealtimeKitAnswer::kGranted : RealtimeKitAnswer::kRefused);
        if (granted > 0) timing.priority = std::min(granted, kTimingRealtimePriority);
    }
    if (timing.real_time) realtime_thread.store(ThreadId());
    // Fails with EACCES/EPERM without the right to raise the nice level; that is fine.
    if (!timing.real_time) setpriority(PRIO_PROCESS, static_cast<id_t>(ThreadId()), kTimingNice);
    return timing;
}

void LeaveTimingPriority() {
    prctl(PR_SET_TIMERSLACK, kDefaultTimerSlackNs, 0, 0, 0);
    // Lowering never needs a right.
    if ((sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) != SCHED_OTHER) SetScheduler(SCHED_OTHER, 0);
    pid_t self = ThreadId();
    realtime_thread.compare_exchange_strong(self, 0);
    setpriority(PRIO_PROCESS, static_cast<id_t>(ThreadId()), 0);
}

bool LimitRealtimeRunTime(unsigned long long hard_us) {
    InstallDemotion();
    return SetRunTimeLimit(static_cast<rlim_t>(hard_us / 2), static_cast<rlim_t>(hard_us));
}

TimingClass TryTimingClass() {
    TimingClass timing;
    std::thread trial([&timing] {
        timing = EnterTimingPriority();
        LeaveTimingPriority();
    });
    trial.join();
    return timing;
}

}  // namespace lexaro
