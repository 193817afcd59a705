#pragma once

#include <QDate>

#include "platform/local_clock.h"
#include "scheduling/pattern.h"

namespace lexaro {

// Milliseconds rounded up to 1000 become a whole second more, carried into the minutes and
// hours; a split that left them at 1000 would turn 1.9996 s into 1 s once edited and stored.
TimeParts CarryMilliseconds(TimeParts parts);

// hours x 3600 + minutes x 60 + seconds in integers, plus milliseconds x 0.001 in extended
// precision: the sum the time fields give before it is stored as a double.
long double JoinSecondsExtended(std::int32_t h, std::int32_t m, std::int32_t s, std::int32_t ms);

// One second as a fraction of a day, in extended precision.
inline constexpr long double kOneSecondExtended = 1.0L / 86400.0L;

// The calendar day of a date-time, and the whole day number of a calendar day.
QDate DayOf(DateTime v);
DateTime DayNumber(QDate day);

}  // namespace lexaro
