#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/waitable_timer.h"

namespace lexaro {

// A local clock that only moves when told to.
class VirtualClock final : public LocalClock {
  public:
    explicit VirtualClock(DateTime start) : now_(start) {}
    DateTime Now() const override { return now_.load(); }
    void Set(DateTime t) { now_.store(t); }
    // Moves the clock forward to t; never backward.
    void AdvanceTo(DateTime t);
    void AdvanceSeconds(double seconds) { AdvanceTo(Now() + seconds * kOneSecond); }

  private:
    std::atomic<DateTime> now_;
};

// A timer platform on virtual time: every wait and sleep returns at once, having moved the
// clock to the moment it would have ended. A program that runs for days runs through in
// microseconds, firing at exactly the moments it would fire in real time.
class VirtualTimerPlatform final : public TimerPlatform {
  public:
    explicit VirtualTimerPlatform(DateTime start, bool sleep_mode = false)
        : clock_(start), sleep_mode_(sleep_mode) {}

    const LocalClock& Clock() const override { return clock_; }
    VirtualClock& Virtual() { return clock_; }
    std::unique_ptr<WaitableTimer> CreateWaitableTimer() override;
    void Sleep(std::uint64_t ms) override;

    // The length in ms of every sleep so far (sleep mode), in order.
    std::vector<std::uint64_t> Sleeps() const;

  private:
    VirtualClock clock_;
    bool sleep_mode_;
    mutable std::mutex mutex_;
    std::vector<std::uint64_t> sleeps_;
};

}  // namespace lexaro
