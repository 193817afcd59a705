/*
 * Runs a clock that moves only when asked: the timer's waits and Sleep move a 128-bit UTC
 * nanosecond count forward instead of blocking, and stop at a set end, calling its callback once.
 * Readers get the count without a lock through a version number that is odd while a write is under
 * way, and they retry until they see a whole write. Local time adds a zone offset that ZoneOffsets
 * looks up once and caches for a stretch in which it stays the same. Writers each hold a mutex,
 * and the count never moves backward.
 */
#include "simulation/simulated_machine.h"

#include <ctime>

namespace lexaro {
namespace {

// Zones change their offset at most a few times a year; two changes within this stretch would
// be missed, and no zone has them.
constexpr std::int64_t kStretch = 6 * 3600;

}  // namespace

long ZoneOffsets::Lookup(std::int64_t posix_seconds) {
    const std::time_t t = static_cast<std::time_t>(posix_seconds);
    std::tm local{};
    localtime_r(&t, &local);
    // tm_gmtoff is the zone's offset east of UTC in seconds at that instant, under the zone in
    // force.
    return local.tm_gmtoff;
}

long ZoneOffsets::At(std::int64_t s) {
    constexpr auto relaxed = std::memory_order_relaxed;
    const std::uint64_t version = version_.load(std::memory_order_acquire);
    // Lock-free path, taken only when no write was under way at the first read and the version is
    // the same after the fields were read, so all three values come from one write.
    if (!(version & 1)) {
        const std::int64_t from = from_.load(relaxed);
        const std::int64_t until = until_.load(relaxed);
        const long offset = offset_.load(relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (version_.load(relaxed) == version && s >= from && s < until) return offset;
    }
    // Otherwise the offset is looked up under the lock, and the stretch [s, until) is cached: 6
    // hours, or up to the first second of a new offset.
    std::lock_guard lock(mutex_);
    const long offset = Lookup(s);
    std::int64_t until = s + kStretch;
    if (Lookup(until) != offset) {
        // The offset changes within the stretch: find the first second of the new one.
        std::int64_t same = s;
        // Bisection keeps same on the old offset and until on the new one; a change at s + 1000
        // ends with same = s + 999 and until = s + 1000.
        while (until - same > 1) {
            const std::int64_t middle = same + (until - same) / 2;
            (Lookup(middle) == offset ? same : until) = middle;
        }
    }
    // The version is odd while the fields change and even after, so a reader that sees either
    // state falls back to the lock.
    const std::uint64_t written = version_.load(relaxed);
    version_.store(written + 1, relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    from_.store(s, relaxed);
    until_.store(until, relaxed);
    offset_.store(offset, relaxed);
    version_.store(written + 2, std::memory_order_release);
    return offset;
}

ClockReading SimulatedMachine::MachineClock::Read() const {
    const Nanoseconds ns = Count();
    // The UTC reading and the elapsed count are the same number.
    return {ns, ns};
}

// Loops until both halves were read between two readings of the same even version; the count is
// held in two 64-bit atomics, so one load cannot read it whole.
Nanoseconds SimulatedMachine::MachineClock::Count() const {
    constexpr auto relaxed = std::memory_order_relaxed;
    for (;;) {
        const std::uint64_t version = version_.load(std::memory_order_acquire);
        const std::int64_t high = high_.load(relaxed);
        const std::uint64_t low = low_.load(relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (!(version & 1) && version_.load(relaxed) == version)
            return static_cast<Nanoseconds>((static_cast<unsigned __int128>(high) << 64) | low);
    }
}

DateTime SimulatedMachine::MachineClock::Now() const {
    const Nanoseconds ns = Count();
    const Nanoseconds seconds = FloorDiv(ns, kNanosecondsPerSecond);
    // The offset is taken for the whole second the instant falls in; the nanoseconds within the
    // second are passed on unchanged.
    const long offset = zone_.At(static_cast<std::int64_t>(seconds));
    return LocalDateTimeFromPosix(static_cast<long long>(seconds),
                                  static_cast<long>(ns - seconds * kNanosecondsPerSecond), offset);
}

void SimulatedMachine::MachineClock::AdvanceTo(Nanoseconds ns) {
    constexpr auto relaxed = std::memory_order_relaxed;
    std::lock_guard lock(write_mutex_);
    // A target at or before the current count leaves the clock as it is, so time never runs back.
    if (ns <= Count()) return;
    const std::uint64_t written = version_.load(relaxed);
    version_.store(written + 1, relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    high_.store(static_cast<std::int64_t>(ns >> 64), relaxed);
    low_.store(static_cast<std::uint64_t>(ns), relaxed);
    version_.store(written + 2, std::memory_order_release);
}

// The waitable timer: a wait ends at once, the clock moved on to its expiry or time-out.
class SimulatedMachine::Timer final : public WaitableTimer {
  public:
    explicit Timer(SimulatedMachine& machine) : machine_(machine) {}

    bool ArmAt(Nanoseconds due) override {
        std::lock_guard lock(mutex_);
        expiry_ = due;
        return true;
    }

    WaitEnd Wait(std::uint64_t timeout_ms) override {
        // The clock moves to the earlier of the expiry and the time-out; reaching the machine's
        // end counts as a time-out.
        const Nanoseconds timeout_at = machine_.clock_.Count() + Nanoseconds{timeout_ms} * 1000000;
        Nanoseconds expiry;
        {
            std::lock_guard lock(mutex_);
            expiry = expiry_;
        }
        if (machine_.AdvanceTo(expiry < timeout_at ? expiry : timeout_at))
            return WaitEnd::kTimedOut;
        // When expiry and time-out coincide, the wait counts as expired.
        return expiry <= timeout_at ? WaitEnd::kExpired : WaitEnd::kTimedOut;
    }

  private:
    SimulatedMachine& machine_;
    std::mutex mutex_;
    Nanoseconds expiry_ = 0;
};

SimulatedMachine::SimulatedMachine(DateTime local_start)
    : clock_(UtcFromLocal(LocalNanosecondsFromDateTime(local_start))) {}

std::unique_ptr<WaitableTimer> SimulatedMachine::CreateWaitableTimer() {
    return std::make_unique<Timer>(*this);
}

void SimulatedMachine::Sleep(std::uint64_t ms) {
    AdvanceTo(clock_.Count() + Nanoseconds{ms} * 1000000);
}

void SimulatedMachine::SetEnd(Nanoseconds until, std::function<void()> at_end) {
    std::lock_guard lock(end_mutex_);
    end_ = until;
    at_end_ = std::move(at_end);
}

bool SimulatedMachine::AdvanceTo(Nanoseconds target) {
    std::function<void()> at_end;
    {
        std::lock_guard lock(end_mutex_);
        // Without an end, or short of it, the clock simply moves; at or past the end it stops
        // exactly at the end.
        if (!end_ || target < *end_) {
            clock_.AdvanceTo(target);
            return false;
        }
        clock_.AdvanceTo(*end_);
        at_end = std::move(at_end_);
        at_end_ = nullptr;
    }
    // at_end runs after end_mutex_ is released, so it may call SetEnd; since it was moved out and
    // cleared, later calls that reach the end return true without calling it again.
    if (at_end) at_end();
    return true;
}

}  // namespace lexaro
