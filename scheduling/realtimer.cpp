#include "scheduling/realtimer.h"

#include <cerrno>

#include "platform/event_pump.h"
#include "platform/notifier.h"
#include "platform/thread_tuning.h"

namespace lexaro {
namespace {

// The longest single wait (about ten years). A longer delay is waited in pieces of this length,
// re-reading the clock after each; only the last piece ends in OnTimer.
constexpr Nanoseconds kLongestWait = Nanoseconds{3652} * kNanosecondsPerDay;
constexpr Nanoseconds kNanosecondsPerMillisecond = 1000000;
// A step of the wall clock that sleep mode notices between its one-second sleeps.
constexpr Nanoseconds kNoticeableStep = kNanosecondsPerMillisecond;

// Milliseconds of a delay, rounded up so that a wait never ends before its instant.
std::uint64_t MillisecondsOf(Nanoseconds ns) {
    // At most the longest wait: 64 bits suffice.
    const auto n = static_cast<std::int64_t>(ns);
    return static_cast<std::uint64_t>((n + 999999) / 1000000);
}

}  // namespace

TRealTimer::TRealTimer(TimerPlatform& platform)
    : platform_(platform), WaitableTimer_(platform.CreateWaitableTimer()) {
    thread_ = std::thread([this] { Execute(); });
}

TRealTimer::~TRealTimer() {
    SetEnabled(false);
    {
        // Also when the handler itself disabled the timer: it may still be waiting for an error
        // box on the user-interface thread.
        std::unique_lock lock(mutex_);
        WaitPumpingEvents(lock, changed_, [this] { return !InHandler_; });
        Terminated_ = true;
        Suspended_ = false;
    }
    changed_.notify_all();
    thread_.join();
}

void TRealTimer::SetOnTimer(TimerEvent handler) {
    std::lock_guard lock(mutex_);
    OnTimer = std::move(handler);
}

void TRealTimer::SetOnClockSet(TimerEvent handler) {
    std::lock_guard lock(mutex_);
    OnClockSet = std::move(handler);
}

bool TRealTimer::Enabled() const {
    std::lock_guard lock(mutex_);
    return Enabled_;
}
double TRealTimer::Interval() const {
    std::lock_guard lock(mutex_);
    return Interval_;
}
bool TRealTimer::HasFireTime() const {
    std::lock_guard lock(mutex_);
    return HasFireTime_;
}
Nanoseconds TRealTimer::FireTime() const {
    std::lock_guard lock(mutex_);
    return FireTime_;
}
bool TRealTimer::Active() const {
    std::lock_guard lock(mutex_);
    return Active_;
}
bool TRealTimer::Waiting() const {
    std::lock_guard lock(mutex_);
    return Waiting_;
}
bool TRealTimer::Suspended() const {
    std::lock_guard lock(mutex_);
    return Suspended_;
}

void TRealTimer::ResumeIfIdle() {
    if (Suspended_ && !Active_) {
        Suspended_ = false;
        changed_.notify_all();
    }
}

void TRealTimer::Cancel(std::unique_lock<std::mutex>& lock, bool wait_for_handler) {
    ++Cancels_;
    if (OnTimerThread()) return;  // from the handler itself
    // The thread arms its wait under this lock, so it is either waiting now (and the expiry
    // wakes it) or it will find the cancel when it gets to its wait: no stop is lost. A thread
    // woken from its wait goes idle at once, without raising anything: no pumping needed.
    if (Waiting_) {
        if (WaitableTimer_->ArmAt(0))
            changed_.wait(lock, [this] {
                return !Active_ || Suspended_ || (Enabled_ && HasSomethingToTime());
            });
        return;
    }
    // A stop waits for a handler under way to end, so that what it uses may go afterwards. The
    // handler may be waiting for an error box on the user-interface thread: the wait turns the
    // event loop. Sleep mode's sleeping thread is not waited for: it notices within its second.
    if (wait_for_handler) WaitPumpingEvents(lock, changed_, [this] { return !InHandler_; });
}

void TRealTimer::SetEnabled(bool enabled) {
    std::unique_lock lock(mutex_);
    if (enabled == Enabled_) return;
    Enabled_ = enabled;
    if (!enabled) {
        Cancel(lock, true);
    } else if (HasSomethingToTime()) {
        ResumeIfIdle();
    }
}

void TRealTimer::SetInterval(double seconds) {
    std::unique_lock lock(mutex_);
    if (!HasFireTime_ && Interval_ == seconds) return;
    Interval_ = seconds;
    HasFireTime_ = false;
    if (!Enabled_) return;
    if (seconds > 0) {
        ResumeIfIdle();
    } else {
        Cancel(lock, false);
    }
}

void TRealTimer::SetFireTime(Nanoseconds fire_time) {
    std::unique_lock lock(mutex_);
    if (HasFireTime_ && FireTime_ == fire_time) return;  // the same moment wakes nothing
    HasFireTime_ = true;
    FireTime_ = fire_time;
    if (Enabled_) ResumeIfIdle();
}

void TRealTimer::ClearFireTime() {
    std::unique_lock lock(mutex_);
    if (!HasFireTime_) return;
    HasFireTime_ = false;
    // With an interval still set the thread keeps timing: nothing is cancelled.
    if (Enabled_ && !HasSomethingToTime()) Cancel(lock, false);
}

void TRealTimer::Execute() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !Suspended_ || Terminated_; });
    while (!Terminated_) {
        Active_ = true;
        lock.unlock();
        EnterTimingPriority();
        lock.lock();
        try {
            while (Enabled_ && HasSomethingToTime()) RunCycle(lock);
        } catch (...) {
            // A failure in the handler ends the timer's events, not the process.
            if (!lock.owns_lock()) lock.lock();
            InHandler_ = false;
            Terminated_ = true;
        }
        GoIdle(lock);
    }
}

void TRealTimer::RunCycle(std::unique_lock<std::mutex>& lock) {
    const std::uint64_t cancels = Cancels_;
    // 1. The delay and the due time.
    const CycleDelay delay = NextDelay();
    // 2. Wait, unless the moment has come.
    bool clock_set = false;
    if (delay.delay > 0) {
        clock_set = WaitableTimer_ ? WaitOnTimer(lock, delay, cancels)
                                   : SleepInSteps(lock, delay.delay, cancels);
    }
    if (clock_set) {
        // The wall clock moved: whoever set the fire time from a wall time sets it again; the
        // next cycle waits for what is then due.
        if (Cancels_ != cancels || !Enabled_ || !OnClockSet) return;
        InHandler_ = true;
        lock.unlock();
        OnClockSet(*this);
        lock.lock();
        InHandler_ = false;
        changed_.notify_all();
        return;
    }
    // 3. Fire, unless the wait was only a piece of a longer one or the timer was stopped or
    // cleared meanwhile (also when it was started again since).
    if (delay.partial || Cancels_ != cancels || !Enabled_ || !HasSomethingToTime() || !OnTimer)
        return;
    InHandler_ = true;
    lock.unlock();
    OnTimer(*this);
    lock.lock();
    InHandler_ = false;
    changed_.notify_all();
}

TRealTimer::CycleDelay TRealTimer::NextDelay() const {
    const Nanoseconds now = platform_.Clock().Elapsed();
    Nanoseconds delay = HasFireTime_ ? FireTime_ - now : NanosecondsFromSeconds(Interval_);
    // Cut to the longest wait: a fire time far in the future is waited for in pieces.
    const bool partial = delay > kLongestWait;
    if (partial) delay = kLongestWait;
    const Nanoseconds due = HasFireTime_ && !partial ? FireTime_ : now + delay;
    return {delay, due, partial};
}

bool TRealTimer::WaitOnTimer(std::unique_lock<std::mutex>& lock, const CycleDelay& delay,
                             std::uint64_t cancels) {
    Nanoseconds timeout = delay.delay;
    Waiting_ = true;
    if (!WaitableTimer_->ArmAt(delay.due)) {
        const int arm_error = errno;
        // Not waiting while the box is open, so a stop meanwhile need not wait for the user.
        Waiting_ = false;
        lock.unlock();
        CurrentNotifier().ShowMessage("error", SystemErrorText(arm_error));
        lock.lock();
        if (Cancels_ != cancels) return false;
        Waiting_ = true;
        timeout /= 10;
    }
    lock.unlock();
    // The time-out is a safety net of 1.1 times the delay.
    const WaitableTimer::WaitEnd end =
        WaitableTimer_->Wait(MillisecondsOf(static_cast<std::int64_t>(timeout) * 11 / 10));
    lock.lock();
    Waiting_ = false;
    return end == WaitableTimer::WaitEnd::kClockSet;
}

bool TRealTimer::SleepInSteps(std::unique_lock<std::mutex>& lock, Nanoseconds delay,
                              std::uint64_t cancels) {
    lock.unlock();
    // Whole seconds, noticing a stop, a cleared fire time or a step of the wall clock after
    // each, then the rest.
    const ClockReading start = platform_.Clock().Read();
    const Nanoseconds wall_gap = start.utc - start.elapsed;
    while (delay > kNanosecondsPerSecond) {
        platform_.Sleep(1000);
        const ClockReading now = platform_.Clock().Read();
        const Nanoseconds moved = now.utc - now.elapsed - wall_gap;
        lock.lock();
        const bool cancelled = Cancels_ != cancels;
        lock.unlock();
        if (moved > kNoticeableStep || moved < -kNoticeableStep) {
            lock.lock();
            return !cancelled;
        }
        delay = cancelled ? 0 : delay - kNanosecondsPerSecond;
    }
    platform_.Sleep(MillisecondsOf(delay));
    lock.lock();
    return false;
}

void TRealTimer::GoIdle(std::unique_lock<std::mutex>& lock) {
    Active_ = false;
    Suspended_ = !Terminated_;
    changed_.notify_all();
    lock.unlock();
    LeaveTimingPriority();
    lock.lock();
    changed_.wait(lock, [this] { return !Suspended_ || Terminated_; });
}

}  // namespace lexaro
