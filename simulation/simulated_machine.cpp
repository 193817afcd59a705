#include "simulation/simulated_machine.h"

#include <ctime>

#include "simulation/local_time_text.h"

namespace lexaro {
namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1000000000;
// Zones change their offset at most a few times a year; two changes within this stretch would
// be missed, and no zone has them.
constexpr std::int64_t kStretch = 6 * 3600;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

long ZoneOffsets::Lookup(std::int64_t posix_seconds) {
    const std::time_t t = static_cast<std::time_t>(posix_seconds);
    std::tm local{};
    localtime_r(&t, &local);
    return local.tm_gmtoff;
}

long ZoneOffsets::At(std::int64_t s) {
    constexpr auto relaxed = std::memory_order_relaxed;
    const std::uint64_t version = version_.load(std::memory_order_acquire);
    if (!(version & 1)) {
        const std::int64_t from = from_.load(relaxed);
        const std::int64_t until = until_.load(relaxed);
        const long offset = offset_.load(relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (version_.load(relaxed) == version && s >= from && s < until) return offset;
    }
    std::lock_guard lock(mutex_);
    const long offset = Lookup(s);
    std::int64_t until = s + kStretch;
    if (Lookup(until) != offset) {
        // The offset changes within the stretch: find the first second of the new one.
        std::int64_t same = s;
        while (until - same > 1) {
            const std::int64_t middle = same + (until - same) / 2;
            (Lookup(middle) == offset ? same : until) = middle;
        }
    }
    const std::uint64_t written = version_.load(relaxed);
    version_.store(written + 1, relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    from_.store(s, relaxed);
    until_.store(until, relaxed);
    offset_.store(offset, relaxed);
    version_.store(written + 2, std::memory_order_release);
    return offset;
}

DateTime SimulatedMachine::MachineClock::Now() const {
    const std::int64_t ns = ns_.load();
    const std::int64_t seconds = FloorDiv(ns, kNanosecondsPerSecond);
    const long offset = zone_.At(seconds);
    return LocalDateTimeFromPosix(seconds, static_cast<long>(ns - seconds * kNanosecondsPerSecond),
                                  offset);
}

void SimulatedMachine::MachineClock::AdvanceTo(std::int64_t ns) {
    std::int64_t current = ns_.load();
    while (ns > current && !ns_.compare_exchange_weak(current, ns)) {
    }
}

// The waitable timer: a wait ends at once, the clock moved on to its expiry or time-out.
class SimulatedMachine::Timer final : public WaitableTimer {
  public:
    explicit Timer(MachineClock& clock) : clock_(clock) {}

    bool Arm(std::int64_t due) override {
        expiry_.store(clock_.Nanoseconds() - due * 100);
        return true;
    }

    void Wait(std::uint64_t timeout_ms) override {
        const std::int64_t timeout_at =
            clock_.Nanoseconds() + static_cast<std::int64_t>(timeout_ms) * 1000000;
        const std::int64_t expiry = expiry_.load();
        clock_.AdvanceTo(expiry < timeout_at ? expiry : timeout_at);
    }

  private:
    MachineClock& clock_;
    std::atomic<std::int64_t> expiry_{0};
};

SimulatedMachine::SimulatedMachine(DateTime local_start)
    : clock_(PosixNanosecondsFromLocal(local_start)) {}

std::unique_ptr<WaitableTimer> SimulatedMachine::CreateWaitableTimer() {
    return std::make_unique<Timer>(clock_);
}

void SimulatedMachine::Sleep(std::uint64_t ms) {
    clock_.AdvanceTo(clock_.Nanoseconds() + static_cast<std::int64_t>(ms) * 1000000);
}

}  // namespace lexaro
