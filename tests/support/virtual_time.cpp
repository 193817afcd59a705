/*
 * Moves time only on request. VirtualClock keeps elapsed time and its gap to UTC under one mutex,
 * and the platform's timers and Sleep advance it to the moment each wait would end. Before
 * advancing, a wait lets BeforeAdvancingTo run a pending action at that action's own moment. A
 * wall-clock step raises clock_sets_, and each timer compares it with the count it last saw in
 * order to report kClockSet.
 */
#include "tests/support/virtual_time.h"

#include <mutex>

namespace lexaro {

VirtualClock::VirtualClock(DateTime start)
    : elapsed_(Nanoseconds{1000} * kNanosecondsPerSecond),  // any boot time will do
      wall_gap_(UtcFromLocal(LocalNanosecondsFromDateTime(start)) - elapsed_) {}

ClockReading VirtualClock::Read() const {
    std::lock_guard lock(mutex_);
    return {elapsed_, elapsed_ + wall_gap_};
}

void VirtualClock::AdvanceElapsedTo(Nanoseconds t) {
    std::lock_guard lock(mutex_);
    if (t > elapsed_) elapsed_ = t;
}

void VirtualClock::AdvanceSeconds(double seconds) {
    std::lock_guard lock(mutex_);
    elapsed_ += NanosecondsFromSeconds(seconds);
}

void VirtualClock::StepWallClock(Nanoseconds step) {
    std::lock_guard lock(mutex_);
    wall_gap_ += step;
}

class VirtualTimerPlatform::Timer final : public WaitableTimer {
  public:
    explicit Timer(VirtualTimerPlatform& platform) : platform_(platform) {
        std::lock_guard lock(platform_.mutex_);
        // Steps made before this timer existed do not end its first wait.
        clock_sets_seen_ = platform_.clock_sets_;
    }

    bool ArmAt(Nanoseconds due) override {
        std::lock_guard lock(mutex_);
        expiry_ = due;
        return true;
    }

    WaitEnd Wait(std::uint64_t timeout_ms) override {
        Nanoseconds target;
        {
            std::lock_guard lock(mutex_);
            const Nanoseconds timeout_at =
                platform_.clock_.Elapsed() + Nanoseconds{timeout_ms} * 1000000;
            // The earlier of expiry and timeout: at 1000 s elapsed, an expiry of 1000.5 s with a
            // 2000 ms timeout gives 1000.5 s, reported as kExpired.
            target = expiry_ < timeout_at ? expiry_ : timeout_at;
        }
        // No lock is held during this call, so the action may step the wall clock through the
        // platform.
        platform_.BeforeAdvancingTo(target);
        {
            std::lock_guard lock(platform_.mutex_);
            if (platform_.clock_sets_ != clock_sets_seen_) {
                clock_sets_seen_ = platform_.clock_sets_;
                // Returns without advancing: the wait ends at the moment of the step.
                return WaitEnd::kClockSet;
            }
        }
        platform_.clock_.AdvanceElapsedTo(target);
        std::lock_guard lock(mutex_);
        return target == expiry_ ? WaitEnd::kExpired : WaitEnd::kTimedOut;
    }

  private:
    VirtualTimerPlatform& platform_;
    std::mutex mutex_;
    Nanoseconds expiry_ = 0;
    std::uint64_t clock_sets_seen_ = 0;
};

std::unique_ptr<WaitableTimer> VirtualTimerPlatform::CreateWaitableTimer() {
    if (sleep_mode_) return nullptr;
    return std::make_unique<Timer>(*this);
}

void VirtualTimerPlatform::StepWallClock(double seconds) {
    clock_.StepWallClock(NanosecondsFromSeconds(seconds));
    std::lock_guard lock(mutex_);
    ++clock_sets_;
}

void VirtualTimerPlatform::AtElapsed(Nanoseconds t, std::function<void()> action) {
    std::lock_guard lock(mutex_);
    action_at_ = t;
    action_ = std::move(action);
}

void VirtualTimerPlatform::BeforeAdvancingTo(Nanoseconds target) {
    std::function<void()> action;
    Nanoseconds at;
    {
        std::lock_guard lock(mutex_);
        // The wait stops short of the action's moment, so nothing runs.
        if (!action_ || target < action_at_) return;
        action = std::move(action_);
        // Taken out under the lock so it runs only once; the clock moves to its moment before it
        // runs.
        action_ = nullptr;
        at = action_at_;
    }
    clock_.AdvanceElapsedTo(at);
    action();
}

std::vector<std::uint64_t> VirtualTimerPlatform::Sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

void VirtualTimerPlatform::Sleep(std::uint64_t ms) {
    const Nanoseconds end = clock_.Elapsed() + Nanoseconds{ms} * 1000000;
    BeforeAdvancingTo(end);
    {
        std::lock_guard lock(mutex_);
        sleeps_.push_back(ms);
    }
    clock_.AdvanceElapsedTo(end);
}

}  // namespace lexaro
