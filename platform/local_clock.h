#pragma once

#include <cstdint>

namespace lexaro {

// Days since 1899-12-30 in local time; the fraction is the time of day. Kept for what names a
// wall-clock date (file values, display), never for offsets, intervals or waits.
using DateTime = double;

// One second as a fraction of a day.
inline constexpr double kOneSecond = 1.0 / 86400.0;

// An instant or a duration in nanoseconds. 128 bits hold every instant a program can name
// (1899 to 9999 and far beyond) and any repeat count times any interval, exactly.
__extension__ typedef __int128 Nanoseconds;

inline constexpr Nanoseconds kNanosecondsPerSecond = 1000000000;
inline constexpr Nanoseconds kNanosecondsPerDay = 86400 * kNanosecondsPerSecond;
// Further ahead than any program reaches (about 30 million years): durations are clamped to it,
// and an instant this far away is never reached.
inline constexpr Nanoseconds kFarAway = Nanoseconds{1000000000000000000} * 1000;

// Seconds as nanoseconds, rounded to the nearest; NaN counts as 0, and anything beyond
// kFarAway either way is clamped to it.
Nanoseconds NanosecondsFromSeconds(double seconds);
double SecondsFromNanoseconds(Nanoseconds ns);

// The two clocks of a machine, read together. Elapsed time (monotonic) is what offsets, repeat
// intervals, lateness and waits count on; UTC (nanoseconds since 1970) is the wall clock, which
// a user or NTP may step. Their difference changes only when the wall clock is stepped.
struct ClockReading {
    Nanoseconds elapsed = 0;
    Nanoseconds utc = 0;
    // The UTC instant that an instant of elapsed time stands for, as of this reading.
    Nanoseconds UtcOf(Nanoseconds e) const { return e + (utc - elapsed); }
    Nanoseconds ElapsedOf(Nanoseconds u) const { return u - (utc - elapsed); }
};

// A machine's clocks. Injected so that tests can run days of scheduling in microseconds.
class LocalClock {
  public:
    virtual ~LocalClock() = default;
    virtual ClockReading Read() const = 0;
    // The local date-time now, read through the time zone in force (TZ).
    virtual DateTime Now() const;
    Nanoseconds Elapsed() const { return Read().elapsed; }
};

// The machine's clocks: CLOCK_MONOTONIC and CLOCK_REALTIME.
const LocalClock& SystemLocalClock();

// Converts a POSIX time (seconds and nanoseconds since 1970, UTC) and the local zone's offset
// from UTC into a local date-time. Whole days and the day fraction are computed apart, so the
// result keeps sub-microsecond resolution.
DateTime LocalDateTimeFromPosix(long long seconds, long nanoseconds, long utc_offset_seconds);

// Wall time in the time zone in force (TZ). "Local nanoseconds" count from 1970-01-01 00:00
// local time, as if the zone were UTC: the local date and time of an instant, as one number.
//
// The zone's offset from UTC in seconds at an instant.
long UtcOffsetAt(Nanoseconds utc);
Nanoseconds LocalFromUtc(Nanoseconds utc);
// The instant a local wall time names. A local time that a change of offset skips lies the
// same distance after the gap (02:30 on a spring-forward day is 03:30); one that occurs twice
// is its first occurrence.
Nanoseconds UtcFromLocal(Nanoseconds local);
DateTime LocalDateTimeFromUtc(Nanoseconds utc);

// A local date-time (days since 1899-12-30) as local nanoseconds, rounded to the microsecond (a
// day number holds no more: near today a double resolves about 0.6 us).
Nanoseconds LocalNanosecondsFromDateTime(DateTime t);
DateTime DateTimeFromLocalNanoseconds(Nanoseconds local);

// Floor division of nanoseconds (towards minus infinity).
Nanoseconds FloorDiv(Nanoseconds a, Nanoseconds b);

}  // namespace lexaro
