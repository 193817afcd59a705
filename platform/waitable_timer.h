#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/local_clock.h"

namespace lexaro {

// A one-shot timer armed for an instant of elapsed time (the clock's Read().elapsed), and a wait
// on it with a time-out that also ends when the wall clock is stepped.
class WaitableTimer {
  public:
    enum class WaitEnd { kExpired, kTimedOut, kClockSet };

    virtual ~WaitableTimer() = default;
    // Arms the timer once for the instant due; one at or before now expires at once. Re-arming
    // replaces the previous due time. Returns false on failure (errno set).
    virtual bool ArmAt(Nanoseconds due) = 0;
    // Waits until the timer has expired, timeout_ms have passed, or the wall clock was set
    // (an NTP step, a user setting the time), whichever comes first. The time-out may exceed
    // the 32-bit millisecond range.
    virtual WaitEnd Wait(std::uint64_t timeout_ms) = 0;
};

// What the timer thread needs from the platform: the local clock, the waitable timer (none means
// sleep mode) and a plain sleep.
class TimerPlatform {
  public:
    virtual ~TimerPlatform() = default;
    virtual const LocalClock& Clock() const = 0;
    virtual std::unique_ptr<WaitableTimer> CreateWaitableTimer() = 0;
    virtual void Sleep(std::uint64_t ms) = 0;
};

// The real platform: the system clock, timerfd when its functions were found at start-up,
// nanosleep otherwise.
TimerPlatform& SystemTimerPlatform();

// True when timerfd_create and timerfd_settime were found at start-up.
bool WaitableTimersAvailable();

// Test switch: while set, the system platform creates no waitable timer (sleep mode). Also set
// by the environment variable LEXARO_FORCE_SLEEP_MODE=1.
void ForceSleepMode(bool on);

// Waits for at most total_ms in pieces of at most max_piece_ms, calling wait_piece(ms) for each
// piece until it returns true (the event came) or the total has been waited. now_ms reads a
// monotonic clock in milliseconds, so a piece that ends early does not shorten the total.
void WaitInPieces(std::uint64_t total_ms, std::uint64_t max_piece_ms,
                  const std::function<bool(std::uint64_t)>& wait_piece,
                  const std::function<double()>& now_ms);

}  // namespace lexaro
