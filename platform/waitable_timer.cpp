#include "platform/waitable_timer.h"

#include <dlfcn.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace lexaro {
namespace {

using TimerfdCreateFn = int (*)(int, int);
using TimerfdSettimeFn = int (*)(int, int, const itimerspec*, itimerspec*);

// The timerfd functions, looked up once at start-up; missing means sleep mode.
struct TimerFunctions {
    TimerfdCreateFn create = nullptr;
    TimerfdSettimeFn settime = nullptr;

    TimerFunctions() {
        create = reinterpret_cast<TimerfdCreateFn>(dlsym(RTLD_DEFAULT, "timerfd_create"));
        settime = reinterpret_cast<TimerfdSettimeFn>(dlsym(RTLD_DEFAULT, "timerfd_settime"));
    }
    bool Available() const { return create && settime; }
};

const TimerFunctions& Functions() {
    static const TimerFunctions functions;
    return functions;
}

std::atomic<bool> forced_sleep_mode{[] {
    const char* env = std::getenv("LEXARO_FORCE_SLEEP_MODE");
    return env && std::strcmp(env, "1") == 0;
}()};

double MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

itimerspec OneShotAt(Nanoseconds at) {
    itimerspec value{};
    // An it_value of zero would disarm: "at once" is the shortest wait.
    if (at < 1) at = 1;
    value.it_value.tv_sec = static_cast<time_t>(at / kNanosecondsPerSecond);
    value.it_value.tv_nsec = static_cast<long>(at % kNanosecondsPerSecond);
    return value;
}

// A timerfd on CLOCK_MONOTONIC armed for instants of elapsed time, so that a wait neither drifts
// nor moves with the wall clock; beside it a CLOCK_REALTIME timerfd armed far ahead with
// TFD_TIMER_CANCEL_ON_SET, which the kernel wakes when the wall clock is set.
class TimerfdTimer final : public WaitableTimer {
  public:
    TimerfdTimer(int fd, int wall_watch) : fd_(fd), wall_watch_(wall_watch) { ArmWallWatch(); }
    ~TimerfdTimer() override {
        close(fd_);
        if (wall_watch_ >= 0) close(wall_watch_);
    }

    bool ArmAt(Nanoseconds due) override {
        // Armed relative to a reading taken right before: the due instant stays exact (it is
        // absolute in the caller's count), and no layer that moves absolute times around (a
        // preloaded fake clock in tests) can shift it.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const itimerspec delay =
            OneShotAt(due - (Nanoseconds{now.tv_sec} * kNanosecondsPerSecond + now.tv_nsec));
        return Functions().settime(fd_, 0, &delay, nullptr) == 0;
    }

    WaitEnd Wait(std::uint64_t timeout_ms) override {
        WaitEnd end = WaitEnd::kTimedOut;
        // poll takes an int: longer time-outs are waited in pieces.
        WaitInPieces(
            timeout_ms, INT_MAX,
            [this, &end](std::uint64_t piece) {
                pollfd p[2] = {{fd_, POLLIN, 0}, {wall_watch_, POLLIN, 0}};
                int r;
                do {
                    r = poll(p, wall_watch_ >= 0 ? 2 : 1, static_cast<int>(piece));
                } while (r < 0 && errno == EINTR);
                if (r <= 0) return false;
                if (p[1].revents && WallClockWasSet()) {
                    end = WaitEnd::kClockSet;
                    return true;
                }
                if (!p[0].revents) return false;
                std::uint64_t expirations = 0;
                (void)!read(fd_, &expirations, sizeof expirations);
                end = WaitEnd::kExpired;
                return true;
            },
            MonotonicMs);
        return end;
    }

  private:
    // Far ahead on the wall clock: only a step of the clock, or ten years, wakes it.
    void ArmWallWatch() {
        if (wall_watch_ < 0) return;
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        itimerspec far{};
        far.it_value.tv_sec = now.tv_sec + 10 * 366 * 86400;
        Functions().settime(wall_watch_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &far,
                            nullptr);
    }

    // The watch woke: ECANCELED when the clock was set. Re-armed either way.
    bool WallClockWasSet() {
        std::uint64_t expirations = 0;
        const bool set =
            read(wall_watch_, &expirations, sizeof expirations) < 0 && errno == ECANCELED;
        ArmWallWatch();
        return set;
    }

    int fd_;
    int wall_watch_;  // -1 when the kernel has none
};

class SystemPlatform final : public TimerPlatform {
  public:
    const LocalClock& Clock() const override { return SystemLocalClock(); }

    std::unique_ptr<WaitableTimer> CreateWaitableTimer() override {
        if (forced_sleep_mode.load() || !Functions().Available()) return nullptr;
        const int fd = Functions().create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
        if (fd < 0) return nullptr;
        return std::make_unique<TimerfdTimer>(
            fd, Functions().create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK));
    }

    void Sleep(std::uint64_t ms) override {
        timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }
};

}  // namespace

void WaitInPieces(std::uint64_t total_ms, std::uint64_t max_piece_ms,
                  const std::function<bool(std::uint64_t)>& wait_piece,
                  const std::function<double()>& now_ms) {
    const double end = now_ms() + static_cast<double>(total_ms);
    std::uint64_t left = total_ms;
    for (;;) {
        const std::uint64_t piece = left < max_piece_ms ? left : max_piece_ms;
        if (wait_piece(piece)) return;
        const double remaining = end - now_ms();
        if (remaining <= 0) return;
        left = static_cast<std::uint64_t>(remaining + 0.999);
    }
}

TimerPlatform& SystemTimerPlatform() {
    static SystemPlatform platform;
    return platform;
}

bool WaitableTimersAvailable() {
    return Functions().Available();
}

void ForceSleepMode(bool on) {
    forced_sleep_mode.store(on);
}

}  // namespace lexaro
