#include "platform/local_clock.h"

#include <ctime>

namespace lexaro {
namespace {

// Day number of 1970-01-01 counted from 1899-12-30.
constexpr long long kPosixEpochDay = 25569;

class SystemClock final : public LocalClock {
  public:
    DateTime Now() const override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        std::tm local{};
        const time_t secs = ts.tv_sec;
        localtime_r(&secs, &local);
        return LocalDateTimeFromPosix(ts.tv_sec, ts.tv_nsec, local.tm_gmtoff);
    }
};

}  // namespace

DateTime LocalDateTimeFromPosix(long long seconds, long nanoseconds, long utc_offset_seconds) {
    const long long local = seconds + utc_offset_seconds;
    long long day = local / 86400;
    long long second_of_day = local % 86400;
    if (second_of_day < 0) {
        second_of_day += 86400;
        --day;
    }
    const double fraction =
        (static_cast<double>(second_of_day) + static_cast<double>(nanoseconds) * 1e-9) / 86400.0;
    return static_cast<double>(day + kPosixEpochDay) + fraction;
}

const LocalClock& SystemLocalClock() {
    static const SystemClock clock;
    return clock;
}

}  // namespace lexaro
