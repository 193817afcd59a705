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
// Fire-time mode (a fire time set): fires at an instant of the clock's elapsed time. Interval
// mode (no fire time, Interval > 0): fires every Interval seconds plus the handler's run time.
// The thread waits on a waitable timer armed for the instant; without one it sleeps in steps of
// a second. When the wall clock is stepped during a wait it raises OnClockSet instead, so that
// whoever set a fire time from a wall-clock time can find it again, and waits on.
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
    void SetOnClockSet(TimerEvent handler);

    // Stopping (or clearing the fire time or interval) cancels the wait under way: it ends
    // without OnTimer, even when the timer is started again before the thread gets to it.
    // A thread waiting on its waitable timer is woken and the call returns once it is idle.
    // A stop from another thread also waits for a handler under way to end, turning the event
    // loop meanwhile (see event_pump.h); a clear does not. Sleep mode's sleeping thread is not
    // waited for: it notices the cancel within its current second. From the handler itself
    // every setter returns at once.
    void SetEnabled(bool enabled);
    void SetInterval(double seconds);
    void SetFireTime(Nanoseconds fire_time);
    void ClearFireTime();

    bool Enabled() const;
    double Interval() const;
    bool HasFireTime() const;
    Nanoseconds FireTime() const;

    // Thread state, for tests and diagnostics.
    bool Active() const;
    bool Waiting() const;
    bool Suspended() const;
    bool SleepMode() const { return WaitableTimer_ == nullptr; }
    // True on the timer's own thread.
    bool OnTimerThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  private:
    // A cycle's delay and the instant it ends. A delay beyond the longest single wait is cut
    // to it (partial: the cycle only waits).
    struct CycleDelay {
        Nanoseconds delay;
        Nanoseconds due;
        bool partial;
    };

    void Execute();
    // One timing cycle: the delay, the wait, and OnTimer unless the wait was cancelled.
    void RunCycle(std::unique_lock<std::mutex>& lock);
    CycleDelay NextDelay() const;
    // Both return true when the wall clock was stepped during the wait.
    bool WaitOnTimer(std::unique_lock<std::mutex>& lock, const CycleDelay& delay,
                     std::uint64_t cancels);
    bool SleepInSteps(std::unique_lock<std::mutex>& lock, Nanoseconds delay, std::uint64_t cancels);
    void GoIdle(std::unique_lock<std::mutex>& lock);

    bool HasSomethingToTime() const { return Interval_ > 0 || HasFireTime_; }
    void ResumeIfIdle();
    // Disabling or clearing: ends the wait under way without an event.
    void Cancel(std::unique_lock<std::mutex>& lock, bool wait_for_handler);

    TimerPlatform& platform_;
    std::unique_ptr<WaitableTimer> WaitableTimer_;
    TimerEvent OnTimer;
    TimerEvent OnClockSet;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool Waiting_ = false;
    bool Active_ = false;
    bool Enabled_ = false;
    double Interval_ = 0;
    bool HasFireTime_ = false;
    Nanoseconds FireTime_ = 0;
    bool Suspended_ = true;
    bool Terminated_ = false;
    // Counts the stops and clears; a wait during which it moved raises no OnTimer.
    std::uint64_t Cancels_ = 0;
    bool InHandler_ = false;  // OnTimer is being raised

    std::thread thread_;
};

}  // namespace lexaro
