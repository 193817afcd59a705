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

// timerfd on CLOCK_MONOTONIC: a relative wait is not moved by a change of the local clock.
class TimerfdTimer final : public WaitableTimer {
  public:
    explicit TimerfdTimer(int fd) : fd_(fd) {}
    ~TimerfdTimer() override { close(fd_); }

    bool Arm(std::int64_t due) override {
        if (due >= 0) {
            errno = EINVAL;  // only relative due times are used
            return false;
        }
        const std::uint64_t ns = static_cast<std::uint64_t>(-due) * 100;
        itimerspec due_at{};
        due_at.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
        due_at.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
        return Functions().settime(fd_, 0, &due_at, nullptr) == 0;
    }

    void Wait(std::uint64_t timeout_ms) override {
        // poll takes an int: longer time-outs are waited in pieces.
        WaitInPieces(
            timeout_ms, INT_MAX,
            [this](std::uint64_t piece) {
                pollfd p{fd_, POLLIN, 0};
                int r;
                do {
                    r = poll(&p, 1, static_cast<int>(piece));
                } while (r < 0 && errno == EINTR);
                if (r > 0) {
                    std::uint64_t expirations = 0;
                    (void)!read(fd_, &expirations, sizeof expirations);
                    return true;
                }
                return false;
            },
            MonotonicMs);
    }

  private:
    int fd_;
};

class SystemPlatform final : public TimerPlatform {
  public:
    const LocalClock& Clock() const override { return SystemLocalClock(); }

    std::unique_ptr<WaitableTimer> CreateWaitableTimer() override {
        if (forced_sleep_mode.load() || !Functions().Available()) return nullptr;
        const int fd = Functions().create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
        if (fd < 0) return nullptr;
        return std::make_unique<TimerfdTimer>(fd);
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
