#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/waitable_timer.h"

namespace lexaro {

// A one-shot or periodic timer on a thread of its own, raising OnTimer on that thread.
// Fire-time mode (FireTime > 0): fires at a local date-time. Interval mode (FireTime 0,
// Interval > 0): fires every Interval seconds plus the handler's run time. The thread waits on a
// waitable timer armed with a relative due time; without one it sleeps in steps of a second.
// It times only while Enabled; otherwise it is idle and costs nothing.
class TRealTimer {
  public:
    using TimerEvent = std::function<void(TRealTimer& sender)>;

    explicit TRealTimer(TimerPlatform& platform = SystemTimerPlatform());
    ~TRealTimer();
    TRealTimer(const TRealTimer&) = delete;
    TRealTimer& operator=(const TRealTimer&) = delete;

    // Assign before the timer is first enabled; raised on the timer thread.
    void SetOnTimer(TimerEvent handler);

    // Stopping from another thread wakes a waiting thread and returns once it is idle, letting
    // the caller's event loop turn meanwhile. From the OnTimer handler it returns at once.
    void SetEnabled(bool enabled);
    void SetInterval(double seconds);
    void SetFireTime(DateTime fire_time);

    bool Enabled() const;
    double Interval() const;
    DateTime FireTime() const;

    // Thread state, for tests and diagnostics.
    bool Active() const;
    bool Waiting() const;
    bool Suspended() const;
    bool SleepMode() const { return WaitableTimer_ == nullptr; }
    // True on the timer's own thread.
    bool OnTimerThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  private:
    void Execute();
    bool HasSomethingToTime() const { return Interval_ > 0 || FireTime_ > 0; }
    void ResumeIfIdle();
    // Ends a wait under way by making the waitable timer expire at once.
    bool ExpireAtOnce();
    void WaitUntilIdle(std::unique_lock<std::mutex>& lock, bool process_messages);

    TimerPlatform& platform_;
    std::unique_ptr<WaitableTimer> WaitableTimer_;
    TimerEvent OnTimer;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool Waiting_ = false;
    bool Active_ = false;
    bool Enabled_ = false;
    double Interval_ = 0;
    DateTime FireTime_ = 0;
    bool Suspended_ = true;
    bool Terminated_ = false;

    std::thread thread_;
};

}  // namespace lexaro
