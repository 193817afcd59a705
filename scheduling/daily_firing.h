#pragma once

#include <cstdint>
#include <optional>

#include "platform/local_clock.h"
#include "scheduling/sun_time.h"
#include "scheduling/weekdays.h"

namespace lexaro {

// The local day (days since 1970-01-01 local) on or after from_day whose weekday days allows.
std::int64_t NextAllowedDay(WeekdaySet days, std::int64_t from_day);

// How far a sun entry's next firing is looked for: a year and a little, so that the first
// sunrise after a polar night is found and a place without the event at all gives up.
inline constexpr std::int64_t kSunSearchDays = 370;

// A day of a sun entry's firing, and the days before it that the search passed over because
// the sun did not reach the event (allowed weekdays only): none when missing_first is nothing.
struct SunDay {
    std::optional<std::int64_t> day;  // nothing: no firing within kSunSearchDays
    Nanoseconds utc = 0;              // the firing: the event shifted by the offset
    std::optional<std::int64_t> missing_first;
    std::int64_t missing_last = 0;
};

// The first day from from_day on whose weekday days allows and whose event exists.
SunDay NextSunDay(SunTime sun, WeekdaySet days, const GeoLocation& where, std::int64_t from_day);

}  // namespace lexaro
