#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/waitable_timer.h"

namespace lexaro {

// The local time zone's offset from UTC, looked up once for each stretch in which it does not
// change: a simulated year asks the zone rules a few hundred times, not at every reading.
// Safe from any thread; a reading within the stretch last looked up takes no lock.
class ZoneOffsets {
  public:
    long At(std::int64_t posix_seconds);

  private:
    static long Lookup(std::int64_t posix_seconds);

    // The stretch, published seqlock-style: odd while being written.
    std::atomic<std::uint64_t> version_{0};
    std::atomic<std::int64_t> from_{1};  // empty: from_ > until_
    std::atomic<std::int64_t> until_{0};
    std::atomic<long> offset_{0};
    std::mutex mutex_;  // one writer at a time
};

// A machine whose clocks move only when its timer waits or its thread sleeps. Underneath runs
// a UTC clock, as on a real machine; the local clock is read through the time zone in force
// (TZ), so a daylight-saving change moves the local time as it would in a real run, while a
// wait lasts the time it was armed for. The scheduler's own timer and program run on it
// unchanged: days of a program go through in milliseconds.
class SimulatedMachine final : public TimerPlatform {
  public:
    // Starts at a local date-time.
    explicit SimulatedMachine(DateTime local_start);

    const LocalClock& Clock() const override { return clock_; }
    std::unique_ptr<WaitableTimer> CreateWaitableTimer() override;
    void Sleep(std::uint64_t ms) override;

    std::int64_t PosixNanoseconds() const { return clock_.Nanoseconds(); }

  private:
    class MachineClock final : public LocalClock {
      public:
        explicit MachineClock(std::int64_t ns) : ns_(ns) {}
        DateTime Now() const override;
        std::int64_t Nanoseconds() const { return ns_.load(); }
        void AdvanceTo(std::int64_t ns);

      private:
        std::atomic<std::int64_t> ns_;
        mutable ZoneOffsets zone_;
    };
    class Timer;

    MachineClock clock_;
};

}  // namespace lexaro
