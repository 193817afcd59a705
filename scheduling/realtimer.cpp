#include "scheduling/realtimer.h"

#include <cerrno>
#include <cmath>

#include "platform/event_pump.h"
#include "platform/notifier.h"
#include "platform/thread_tuning.h"

namespace lexaro {
namespace {

std::int64_t RoundHalfEven(double x) {
    return static_cast<std::int64_t>(std::nearbyint(x));
}

// The longest single wait (about ten years). A longer delay, or an infinite one, is waited in
// pieces of this length, re-reading the clock after each; only the last piece ends in OnTimer.
constexpr double kLongestWait = 10 * 365.25 * 86400;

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

bool TRealTimer::Enabled() const {
    std::lock_guard lock(mutex_);
    return Enabled_;
}
double TRealTimer::Interval() const {
    std::lock_guard lock(mutex_);
    return Interval_;
}
DateTime TRealTimer::FireTime() const {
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
        if (WaitableTimer_->Arm(-1))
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
    if (FireTime_ == 0 && Interval_ == seconds) return;
    Interval_ = seconds;
    FireTime_ = 0;
    if (!Enabled_) return;
    if (seconds > 0) {
        ResumeIfIdle();
    } else {
        Cancel(lock, false);
    }
}

void TRealTimer::SetFireTime(DateTime fire_time) {
    std::unique_lock lock(mutex_);
    if (FireTime_ == fire_time) return;  // re-arming for the same moment wakes nothing
    FireTime_ = fire_time;
    if (!Enabled_) return;
    if (fire_time > 0) {
        ResumeIfIdle();
    } else if (!HasSomethingToTime()) {
        // With an interval still set the thread keeps timing: nothing is cancelled.
        Cancel(lock, false);
    }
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
    // 2. Wait, unless the moment has come or is too close to give a due time.
    if (delay.seconds > 0 && delay.due != 0) {
        if (WaitableTimer_) {
            WaitOnTimer(lock, delay, cancels);
        } else {
            SleepInSteps(lock, delay.seconds, cancels);
        }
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
    double seconds = FireTime_ > 0 ? (FireTime_ - platform_.Clock().Now()) * 86400.0 : Interval_;
    // Cut to the longest wait before anything becomes an integer: a fire time far in the future
    // (or infinite) would not fit.
    const bool partial = seconds > kLongestWait;
    if (partial) seconds = kLongestWait;
    const std::int64_t due = seconds > 0 ? RoundHalfEven(seconds * -10000000.0) : 0;
    return {seconds, due, partial};
}

void TRealTimer::WaitOnTimer(std::unique_lock<std::mutex>& lock, const CycleDelay& delay,
                             std::uint64_t cancels) {
    double timeout_seconds = delay.seconds;
    Waiting_ = true;
    if (!WaitableTimer_->Arm(delay.due)) {
        const int arm_error = errno;
        // Not waiting while the box is open, so a stop meanwhile need not wait for the user.
        Waiting_ = false;
        lock.unlock();
        CurrentNotifier().ShowMessage("error", SystemErrorText(arm_error));
        lock.lock();
        if (Cancels_ != cancels) return;
        Waiting_ = true;
        timeout_seconds *= 0.1;
    }
    lock.unlock();
    // The time-out is a safety net of 1.1 times the delay.
    WaitableTimer_->Wait(static_cast<std::uint64_t>(RoundHalfEven(timeout_seconds * 1100.0)));
    lock.lock();
    Waiting_ = false;
}

void TRealTimer::SleepInSteps(std::unique_lock<std::mutex>& lock, double seconds,
                              std::uint64_t cancels) {
    lock.unlock();
    // Whole seconds, noticing a stop or a cleared fire time after each, then the rest.
    while (seconds > 1) {
        platform_.Sleep(1000);
        lock.lock();
        seconds = Cancels_ == cancels ? seconds - 1 : 0;
        lock.unlock();
    }
    platform_.Sleep(static_cast<std::uint64_t>(RoundHalfEven(seconds * 1000.0)));
    lock.lock();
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
