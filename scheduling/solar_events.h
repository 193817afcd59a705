#pragma once

#include <cstdint>
#include <optional>

#include "platform/local_clock.h"
#include "scheduling/sun_time.h"

namespace lexaro {

// An instant of a solar event: UTC and local wall time (local nanoseconds, see local_clock).
struct SolarInstant {
    Nanoseconds utc = 0;
    Nanoseconds local = 0;
    bool operator==(const SolarInstant&) const = default;
};

// The sun's altitude at each event, in degrees: its centre at rise and set (refraction and its
// radius included), 6 degrees below the horizon at dawn and dusk (civil twilight).
double SolarEventAltitude(SolarEvent event);

// The event on a local date (the day count of local nanoseconds, 0 = 1970-01-01), in the time
// zone in force: the instant within that local day at which the sun's centre crosses the
// event's altitude, rising for rise and dawn, setting for set and dusk. Nothing when it does
// not cross it that day (polar day or night, a white night without dusk) or for
// SolarEvent::None. The work is done by libnova.
std::optional<SolarInstant> SolarEventOn(SolarEvent event, const GeoLocation& where,
                                         std::int64_t local_day);

// When a sun entry fires on a local day: the day's event shifted by the entry's offset (which may
// carry it into the day before or after). Nothing on a day without the event.
std::optional<Nanoseconds> SunFiringUtc(SunTime sun, const GeoLocation& where,
                                        std::int64_t local_day);
// The local time of day of that firing to the second, as a start value (0 < v <= 1): what a
// file gives readers without the sun= token.
std::optional<double> SunFiringTimeOfDay(SunTime sun, const GeoLocation& where,
                                         std::int64_t local_day);

}  // namespace lexaro
