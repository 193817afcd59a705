#include "scheduling/solar_events.h"

#include <libnova/solar.h>

#include <cmath>

namespace lexaro {
namespace {

// The Julian day of 1970-01-01 00:00 UTC.
constexpr double kUnixEpochJulianDay = 2440587.5;

double JulianDayOfUtc(Nanoseconds utc) {
    const Nanoseconds day = FloorDiv(utc, kNanosecondsPerDay);
    const Nanoseconds rest = utc - day * kNanosecondsPerDay;
    return kUnixEpochJulianDay + static_cast<double>(day) +
           static_cast<double>(rest) / static_cast<double>(kNanosecondsPerDay);
}

Nanoseconds UtcOfJulianDay(double jd) {
    const double days = jd - kUnixEpochJulianDay;
    const double whole = std::floor(days);
    return static_cast<Nanoseconds>(whole) * kNanosecondsPerDay +
           static_cast<Nanoseconds>(std::llround((days - whole) * 86400e9));
}

bool IsRising(SolarEvent event) {
    return event == SolarEvent::Rise || event == SolarEvent::Dawn;
}

// The event libnova finds within about half a day of the Julian day jd, if any.
std::optional<Nanoseconds> EventNear(SolarEvent event, const GeoLocation& where, double jd) {
    ln_lnlat_posn observer{where.longitude, where.latitude};
    ln_rst_time rst{};
    if (ln_get_solar_rst_horizon(jd, &observer, SolarEventAltitude(event), &rst) != 0)
        return std::nullopt;  // above or below the altitude all day
    return UtcOfJulianDay(IsRising(event) ? rst.rise : rst.set);
}

}  // namespace

double SolarEventAltitude(SolarEvent event) {
    return event == SolarEvent::Dawn || event == SolarEvent::Dusk ? LN_SOLAR_CIVIL_HORIZON
                                                                  : LN_SOLAR_STANDART_HORIZON;
}

std::optional<SolarInstant> SolarEventOn(SolarEvent event, const GeoLocation& where,
                                         std::int64_t local_day) {
    if (event == SolarEvent::None || !IsValidLocation(where)) return std::nullopt;
    // libnova looks about half a day either way of the instant it is given: local noon finds
    // the event of the local day, unless the day is not centred on noon (a change of offset,
    // a white night's dusk after midnight), when the neighbouring day's search finds it.
    const Nanoseconds midnight = Nanoseconds{local_day} * kNanosecondsPerDay;
    const double noon = JulianDayOfUtc(UtcFromLocal(midnight + kNanosecondsPerDay / 2));
    for (const double shift : {0.0, -1.0, 1.0}) {
        const auto utc = EventNear(event, where, noon + shift);
        if (!utc) continue;
        const Nanoseconds local = LocalFromUtc(*utc);
        if (LocalDayOf(local) == local_day) return SolarInstant{*utc, local};
    }
    return std::nullopt;
}

std::optional<Nanoseconds> SunFiringUtc(SunTime sun, const GeoLocation& where,
                                        std::int64_t local_day) {
    const auto event = SolarEventOn(sun.event, where, local_day);
    if (!event) return std::nullopt;
    return event->utc + Nanoseconds{sun.offset_seconds} * kNanosecondsPerSecond;
}

std::optional<double> SunFiringTimeOfDay(SunTime sun, const GeoLocation& where,
                                         std::int64_t local_day) {
    const auto utc = SunFiringUtc(sun, where, local_day);
    if (!utc) return std::nullopt;
    const Nanoseconds local = LocalFromUtc(*utc);
    const Nanoseconds into_day = local - FloorDiv(local, kNanosecondsPerDay) * kNanosecondsPerDay;
    const auto seconds =
        static_cast<std::int64_t>((into_day + kNanosecondsPerSecond / 2) / kNanosecondsPerSecond);
    // Midnight is the day's end (1), as 0 would read as an offset.
    if (seconds == 0 || seconds >= 86400) return 1.0;
    return static_cast<double>(seconds) / 86400.0;
}

}  // namespace lexaro
