#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/waitable_timer.h"

namespace lexaro {

// Clocks that only move when told to: elapsed time, and a wall clock (UTC) that stands a fixed
// distance from it until it is stepped. The local time is the wall clock read through the time
// zone in force (TZ).
class VirtualClock final : public LocalClock {
  public:
    // Starts at a local date-time.
    explicit VirtualClock(DateTime start);
    ClockReading Read() const override;
    // Moves elapsed time (and the wall clock with it) forward to t; never backward.
    void AdvanceElapsedTo(Nanoseconds t);
    void AdvanceSeconds(double seconds);
    // Sets the wall clock by the given step, as an NTP step or a user would; elapsed time stays.
    void StepWallClock(Nanoseconds step);

  private:
    mutable std::mutex mutex_;
    Nanoseconds elapsed_;
    Nanoseconds wall_gap_;  // UTC minus elapsed time
};

// A timer platform on virtual time: every wait and sleep returns at once, having moved the
// clock to the moment it would have ended. A program that runs for days runs through in
// microseconds, firing at exactly the moments it would fire in real time. A step of the wall
// clock ends the wait under way, or the next one, as the kernel reports it to a real timer.
class VirtualTimerPlatform final : public TimerPlatform {
  public:
    explicit VirtualTimerPlatform(DateTime start, bool sleep_mode = false)
        : clock_(start), sleep_mode_(sleep_mode) {}

    const LocalClock& Clock() const override { return clock_; }
    VirtualClock& Virtual() { return clock_; }
    std::unique_ptr<WaitableTimer> CreateWaitableTimer() override;
    void Sleep(std::uint64_t ms) override;

    // Steps the wall clock and tells the waitable timers ("clock was set").
    void StepWallClock(double seconds);
    // Runs once at the start of the next wait that would move the clock to or beyond t (on the
    // timer thread): a place to step the wall clock in the middle of a wait.
    void AtElapsed(Nanoseconds t, std::function<void()> action);

    // The length in ms of every sleep so far (sleep mode), in order.
    std::vector<std::uint64_t> Sleeps() const;

  private:
    class Timer;
    friend class Timer;
    // Runs the pending action when a wait to target would reach its moment.
    void BeforeAdvancingTo(Nanoseconds target);

    VirtualClock clock_;
    bool sleep_mode_;
    mutable std::mutex mutex_;
    std::vector<std::uint64_t> sleeps_;
    std::uint64_t clock_sets_ = 0;
    Nanoseconds action_at_ = 0;
    std::function<void()> action_;
};

}  // namespace lexaro
