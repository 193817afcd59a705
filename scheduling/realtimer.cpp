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
        std::lock_guard lock(mutex_);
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

bool TRealTimer::ExpireAtOnce() {
    return WaitableTimer_ && WaitableTimer_->Arm(-1);
}

void TRealTimer::WaitUntilIdle(std::unique_lock<std::mutex>& lock, bool process_messages) {
    if (OnTimerThread()) return;  // the handler itself: the thread is not waiting
    const auto idle = [this] { return !Active_ || Suspended_; };
    if (process_messages) {
        WaitPumpingEvents(lock, changed_, idle);
    } else {
        changed_.wait(lock, idle);
    }
}

void TRealTimer::SetEnabled(bool enabled) {
    std::unique_lock lock(mutex_);
    if (enabled == Enabled_) return;
    Enabled_ = enabled;
    if (enabled) {
        if (HasSomethingToTime()) ResumeIfIdle();
        return;
    }
    // The thread arms its wait under this lock, so it is either waiting now (and the expiry
    // wakes it) or it will see Enabled cleared before it waits: no stop request is lost.
    if (Waiting_) ExpireAtOnce();
    WaitUntilIdle(lock, true);
}

void TRealTimer::SetInterval(double seconds) {
    std::unique_lock lock(mutex_);
    if (FireTime_ == 0 && Interval_ == seconds) return;
    Interval_ = seconds;
    FireTime_ = 0;
    if (!Enabled_) return;
    if (seconds > 0) {
        ResumeIfIdle();
        return;
    }
    if (Waiting_) ExpireAtOnce();
    if (!HasSomethingToTime()) WaitUntilIdle(lock, false);
}

void TRealTimer::SetFireTime(DateTime fire_time) {
    std::unique_lock lock(mutex_);
    if (FireTime_ == fire_time) return;  // re-arming for the same moment wakes nothing
    FireTime_ = fire_time;
    if (!Enabled_) return;
    if (fire_time > 0) {
        ResumeIfIdle();
        return;
    }
    if (Waiting_) ExpireAtOnce();
    // With an interval still set the thread keeps timing; waiting for it to idle would hang.
    if (!HasSomethingToTime()) WaitUntilIdle(lock, false);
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
            while (Enabled_ && HasSomethingToTime()) {
                // 1. The delay in seconds and the due time in 100-ns units (negative: relative).
                double delay;
                std::int64_t due;
                if (FireTime_ > 0) {
                    delay = (FireTime_ - platform_.Clock().Now()) * 86400.0;
                    due = delay >= 0 ? RoundHalfEven(delay * -10000000.0) : 0;
                } else {
                    delay = Interval_;
                    due = RoundHalfEven(Interval_ * -10000000.0);
                }
                const bool partial_wait = delay > kLongestWait;
                if (partial_wait) {
                    delay = kLongestWait;
                    due = RoundHalfEven(delay * -10000000.0);
                }
                // 2. Wait, unless the moment has come or is too close to give a due time.
                if (delay > 0 && due != 0) {
                    if (WaitableTimer_) {
                        Waiting_ = true;
                        const bool armed = WaitableTimer_->Arm(due);
                        const int arm_error = errno;
                        lock.unlock();
                        if (!armed) {
                            CurrentNotifier().ShowMessage("error", SystemErrorText(arm_error));
                            delay *= 0.1;
                        }
                        // The time-out is a safety net of 1.1 times the delay.
                        WaitableTimer_->Wait(
                            static_cast<std::uint64_t>(RoundHalfEven(delay * 1100.0)));
                        lock.lock();
                        Waiting_ = false;
                    } else {
                        lock.unlock();
                        while (delay > 1) {
                            platform_.Sleep(1000);
                            lock.lock();
                            delay = Enabled_ ? delay - 1 : 0;
                            lock.unlock();
                        }
                        platform_.Sleep(static_cast<std::uint64_t>(RoundHalfEven(delay * 1000.0)));
                        lock.lock();
                    }
                }
                // 3. Fire, unless the timer was stopped or cleared meanwhile.
                if (!partial_wait && Enabled_ && HasSomethingToTime() && OnTimer) {
                    lock.unlock();
                    OnTimer(*this);
                    lock.lock();
                }
            }
        } catch (...) {
            // A failure in the handler ends the timer's events, not the process.
            if (!lock.owns_lock()) lock.lock();
            Terminated_ = true;
        }
        Active_ = false;
        Suspended_ = !Terminated_;
        changed_.notify_all();
        lock.unlock();
        LeaveTimingPriority();
        lock.lock();
        changed_.wait(lock, [this] { return !Suspended_ || Terminated_; });
    }
}

}  // namespace lexaro
