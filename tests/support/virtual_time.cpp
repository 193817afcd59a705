#include "tests/support/virtual_time.h"

#include <mutex>

namespace lexaro {
namespace {

class VirtualTimer final : public WaitableTimer {
  public:
    explicit VirtualTimer(VirtualClock& clock) : clock_(clock) {}

    bool Arm(std::int64_t due) override {
        std::lock_guard lock(mutex_);
        expiry_ = clock_.Now() + static_cast<double>(-due) * 1e-7 * kOneSecond;
        return true;
    }

    void Wait(std::uint64_t timeout_ms) override {
        DateTime target;
        {
            std::lock_guard lock(mutex_);
            const DateTime timeout_at =
                clock_.Now() + static_cast<double>(timeout_ms) * 1e-3 * kOneSecond;
            target = expiry_ < timeout_at ? expiry_ : timeout_at;
        }
        clock_.AdvanceTo(target);
    }

  private:
    VirtualClock& clock_;
    std::mutex mutex_;
    DateTime expiry_ = 0;
};

}  // namespace

void VirtualClock::AdvanceTo(DateTime t) {
    DateTime current = now_.load();
    while (t > current && !now_.compare_exchange_weak(current, t)) {
    }
}

std::unique_ptr<WaitableTimer> VirtualTimerPlatform::CreateWaitableTimer() {
    if (sleep_mode_) return nullptr;
    return std::make_unique<VirtualTimer>(clock_);
}

std::vector<std::uint64_t> VirtualTimerPlatform::Sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

void VirtualTimerPlatform::Sleep(std::uint64_t ms) {
    {
        std::lock_guard lock(mutex_);
        sleeps_.push_back(ms);
    }
    clock_.AdvanceSeconds(static_cast<double>(ms) * 1e-3);
}

}  // namespace lexaro
