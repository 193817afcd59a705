#include "platform/local_clock.h"

#include <cmath>
#include <cstdint>
#include <ctime>

namespace lexaro {
namespace {

// Day number of 1970-01-01 counted from 1899-12-30.
constexpr long long kPosixEpochDay = 25569;
// Beyond this many days either way a day number is no date: it stands for "far away".
constexpr double kFarthestDay = 1e8;

Nanoseconds FromTimespec(const timespec& ts) {
    return Nanoseconds{ts.tv_sec} * kNanosecondsPerSecond + ts.tv_nsec;
}

class SystemClock final : public LocalClock {
  public:
    ClockReading Read() const override {
        timespec elapsed{};
        timespec utc{};
        clock_gettime(CLOCK_MONOTONIC, &elapsed);
        clock_gettime(CLOCK_REALTIME, &utc);
        return {FromTimespec(elapsed), FromTimespec(utc)};
    }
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

namespace {

bool Fits64(Nanoseconds x) {
    return x >= INT64_MIN && x <= INT64_MAX;
}

}  // namespace

Nanoseconds FloorDiv(Nanoseconds a, Nanoseconds b) {
    // 64-bit division where the numbers allow: a dry run divides at every firing.
    if (Fits64(a) && Fits64(b)) {
        const auto x = static_cast<std::int64_t>(a);
        const auto y = static_cast<std::int64_t>(b);
        const std::int64_t q = x / y;
        return (x % y != 0 && (x < 0) != (y < 0)) ? q - 1 : q;
    }
    const Nanoseconds q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

Nanoseconds NanosecondsFromSeconds(double seconds) {
    if (std::isnan(seconds)) return 0;
    constexpr double kFarSeconds = 1e12;  // kFarAway in seconds
    if (seconds >= kFarSeconds) return kFarAway;
    if (seconds <= -kFarSeconds) return -kFarAway;
    // Whole seconds and the fraction apart, so that 0.001 is exactly 1,000,000 ns.
    const double whole = std::trunc(seconds);
    return Nanoseconds{static_cast<long long>(whole)} * kNanosecondsPerSecond +
           std::llround((seconds - whole) * 1e9);
}

double SecondsFromNanoseconds(Nanoseconds ns) {
    if (Fits64(ns)) {
        const auto x = static_cast<std::int64_t>(ns);
        const std::int64_t whole = x / 1000000000;
        return static_cast<double>(whole) + static_cast<double>(x - whole * 1000000000) * 1e-9;
    }
    const Nanoseconds whole = ns / kNanosecondsPerSecond;
    return static_cast<double>(whole) +
           static_cast<double>(ns - whole * kNanosecondsPerSecond) * 1e-9;
}

DateTime LocalClock::Now() const {
    return LocalDateTimeFromUtc(Read().utc);
}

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

long UtcOffsetAt(Nanoseconds utc) {
    const time_t seconds = static_cast<time_t>(FloorDiv(utc, kNanosecondsPerSecond));
    std::tm local{};
    if (!localtime_r(&seconds, &local)) return 0;
    return local.tm_gmtoff;
}

Nanoseconds LocalFromUtc(Nanoseconds utc) {
    return utc + Nanoseconds{UtcOffsetAt(utc)} * kNanosecondsPerSecond;
}

Nanoseconds UtcFromLocal(Nanoseconds local) {
    // The offsets a day before and after; no zone changes twice within two days.
    const long before = UtcOffsetAt(local - kNanosecondsPerDay);
    const long after = UtcOffsetAt(local + kNanosecondsPerDay);
    const Nanoseconds by_before = local - Nanoseconds{before} * kNanosecondsPerSecond;
    if (before == after) return by_before;
    const Nanoseconds by_after = local - Nanoseconds{after} * kNanosecondsPerSecond;
    const bool before_holds = UtcOffsetAt(by_before) == before;
    const bool after_holds = UtcOffsetAt(by_after) == after;
    if (before_holds && after_holds) return by_before < by_after ? by_before : by_after;
    if (after_holds) return by_after;
    // Either the offset before holds, or the time lies in a gap: read with the offset before
    // the gap, it lands as far after the gap as it lay inside it.
    return by_before;
}

DateTime LocalDateTimeFromUtc(Nanoseconds utc) {
    const Nanoseconds seconds = FloorDiv(utc, kNanosecondsPerSecond);
    return LocalDateTimeFromPosix(static_cast<long long>(seconds),
                                  static_cast<long>(utc - seconds * kNanosecondsPerSecond),
                                  UtcOffsetAt(utc));
}

Nanoseconds LocalNanosecondsFromDateTime(DateTime t) {
    if (!(t > -kFarthestDay)) return -kFarAway;  // also NaN
    if (t >= kFarthestDay) return kFarAway;
    const double day = std::floor(t);
    const long long microseconds = std::llround((t - day) * 86400e6);
    return Nanoseconds{static_cast<long long>(day) - kPosixEpochDay} * kNanosecondsPerDay +
           Nanoseconds{microseconds} * 1000;
}

DateTime DateTimeFromLocalNanoseconds(Nanoseconds local) {
    const Nanoseconds day = FloorDiv(local, kNanosecondsPerDay);
    return static_cast<double>(day + kPosixEpochDay) +
           static_cast<double>(local - day * kNanosecondsPerDay) / 86400e9;
}

const LocalClock& SystemLocalClock() {
    static const SystemClock clock;
    return clock;
}

}  // namespace lexaro
