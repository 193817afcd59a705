/*
 * Finds the next local day an entry may fire. NextAllowedDay walks forward until the weekday set
 * allows a day. NextSunDay also requires the solar event to exist on that day, and searches at
 * most kSunSearchDays days.
 */
#include "scheduling/daily_firing.h"

#include "scheduling/solar_events.h"

namespace lexaro {

std::int64_t NextAllowedDay(WeekdaySet days, std::int64_t from_day) {
    std::int64_t day = from_day;
    while (!FiresOnWeekday(days, WeekdayOfLocal(Nanoseconds{day} * kNanosecondsPerDay))) ++day;
    return day;
}

SunDay NextSunDay(SunTime sun, WeekdaySet days, const GeoLocation& where, std::int64_t from_day) {
    SunDay found;
    for (std::int64_t day = from_day; day < from_day + kSunSearchDays; ++day) {
        if (!FiresOnWeekday(days, WeekdayOfLocal(Nanoseconds{day} * kNanosecondsPerDay))) continue;
        if (const auto utc = SunFiringUtc(sun, where, day)) {
            found.day = day;
            found.utc = *utc;
            return found;
        }
        // Allowed days without the event widen the skipped span that is returned together with the
        // firing.
        if (!found.missing_first) found.missing_first = day;
        found.missing_last = day;
    }
    return found;
}

}  // namespace lexaro
