#pragma once

namespace lexaro {

// Days since 1899-12-30 in local time; the fraction is the time of day.
using DateTime = double;

// One second as a fraction of a day.
inline constexpr double kOneSecond = 1.0 / 86400.0;

// The local wall clock. Injected so that tests can run days of scheduling in microseconds.
class LocalClock {
  public:
    virtual ~LocalClock() = default;
    virtual DateTime Now() const = 0;
};

// The machine's local clock, read at full (nanosecond) resolution.
const LocalClock& SystemLocalClock();

// Converts a POSIX time (seconds and nanoseconds since 1970, UTC) and the local zone's offset
// from UTC into a local date-time. Whole days and the day fraction are computed apart, so the
// result keeps sub-microsecond resolution.
DateTime LocalDateTimeFromPosix(long long seconds, long nanoseconds, long utc_offset_seconds);

}  // namespace lexaro
