#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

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
// a UTC clock, as on a real machine, counted in 128-bit nanoseconds so that every date a program
// can hold (1899 to 9999) is reached exactly; its elapsed time is the same count, as nobody sets
// this clock. The local clock is read through the time zone in force (TZ), so a daylight-saving
// change moves the local time as it would in a real run, while a wait lasts the time it was armed
// for. The scheduler's own timer and program run on it unchanged: days of a program go through in
// milliseconds.
class SimulatedMachine final : public TimerPlatform {
  public:
    // Starts at a local date-time.
    explicit SimulatedMachine(DateTime local_start);

    const LocalClock& Clock() const override { return clock_; }
    std::unique_ptr<WaitableTimer> CreateWaitableTimer() override;
    void Sleep(std::uint64_t ms) override;

    Nanoseconds UtcNanoseconds() const { return clock_.Count(); }
    // Ends the machine's time at until: a wait or sleep that would reach it moves the clock
    // there and calls at_end instead (once, on the waiting thread), so a dry run ends at its
    // span's end even when nothing fires on the way.
    void SetEnd(Nanoseconds until, std::function<void()> at_end);

  private:
    class MachineClock final : public LocalClock {
      public:
        explicit MachineClock(lexaro::Nanoseconds ns)
            : high_(static_cast<std::int64_t>(ns >> 64)), low_(static_cast<std::uint64_t>(ns)) {}
        ClockReading Read() const override;
        DateTime Now() const override;
        lexaro::Nanoseconds Count() const;
        void AdvanceTo(lexaro::Nanoseconds ns);

      private:
        // The count in two halves, published seqlock-style (odd version while being written):
        // read at every firing by the timer thread and by a view, without a lock.
        std::atomic<std::uint64_t> version_{0};
        std::atomic<std::int64_t> high_;
        std::atomic<std::uint64_t> low_;
        std::mutex write_mutex_;  // one writer at a time
        mutable ZoneOffsets zone_;
    };
    class Timer;
    // Moves the clock to target, or to the end and calls at_end; true when it reached the end.
    bool AdvanceTo(Nanoseconds target);

    MachineClock clock_;
    std::mutex end_mutex_;
    std::optional<Nanoseconds> end_;
    std::function<void()> at_end_;
};

}  // namespace lexaro
