/*
 * Converts between time-field parts, seconds and day numbers counted from 1899-12-30.
 */
#include "ui/TimeFields.h"

#include <algorithm>
#include <cmath>

namespace lexaro {
namespace {

const QDate kDayZero(1899, 12, 30);
// 0001-01-01 and 9999-12-31 as day numbers: any day outside is shown as the nearer of them.
constexpr double kFirstDay = -693593;
constexpr double kLastDay = 2958465;

}  // namespace

TimeParts CarryMilliseconds(TimeParts parts) {
    // Carries one second only, so milliseconds must be below 2000: 59 s 1000 ms becomes 0 s and
    // one minute more.
    if (parts.milliseconds < 1000) return parts;
    parts.milliseconds -= 1000;
    if (++parts.seconds < 60) return parts;
    parts.seconds = 0;
    if (++parts.minutes < 60) return parts;
    parts.minutes = 0;
    ++parts.hours;
    return parts;
}

long double JoinSecondsExtended(std::int32_t h, std::int32_t m, std::int32_t s, std::int32_t ms) {
    return static_cast<long double>(h * 3600 + m * 60 + s) + ms * 0.001L;
}

QDate DayOf(DateTime v) {
    // NaN shows as day zero.
    if (std::isnan(v)) return kDayZero;
    // floor puts a negative fraction in the earlier day: -0.25 is 1899-12-29.
    return kDayZero.addDays(static_cast<qint64>(std::clamp(std::floor(v), kFirstDay, kLastDay)));
}

DateTime DayNumber(QDate day) {
    return static_cast<DateTime>(kDayZero.daysTo(day));
}

}  // namespace lexaro
