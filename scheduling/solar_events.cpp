#include "scheduling/solar_events.h"

#include <libnova/precession.h>
#include <libnova/rise_set.h>
#include <libnova/solar.h>
#include <libnova/utility.h>

#include <array>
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

// The sun's apparent place referred to the equator and equinox of the date. libnova gives it for
// J2000 and measures the sidereal time of the date: without the precession in between, the
// events come early by a minute and a half in 2026, more as the years go by.
ln_equ_posn SunOfDateExactly(double jd) {
    ln_equ_posn j2000{};
    ln_get_solar_equ_coords(jd, &j2000);
    ln_equ_posn of_date{};
    ln_get_equ_prec(&j2000, jd, &of_date);
    return of_date;
}

// The sun's place is worked out every kGridDays days (at 0h UT) and read between them with
// libnova's three-point interpolation, as its rise and set search itself reads between the
// places of three days: a year of events then costs a quarter of the places. The places move
// smoothly: over a year at five places from the equator to 70 degrees north the events came
// within 3.3 s of those from exact places.
constexpr double kGridDays = 4;
constexpr double kGridOrigin = 2451544.5;  // 2000-01-01 0h UT

ln_equ_posn SunAtGridPoint(long long k) {
    // The search asks for neighbouring places again and again, the next day's search for the
    // same ones: the last few are kept, per thread.
    struct Kept {
        long long k = 0;
        bool used = false;
        ln_equ_posn position{};
    };
    thread_local std::array<Kept, 8> kept{};
    thread_local std::size_t next = 0;
    for (const Kept& entry : kept)
        if (entry.used && entry.k == k) return entry.position;
    const ln_equ_posn position = SunOfDateExactly(kGridOrigin + static_cast<double>(k) * kGridDays);
    kept[next] = {k, true, position};
    next = (next + 1) % kept.size();
    return position;
}

// An angle brought within half a turn of the reference.
double Near(double angle, double reference) {
    while (angle - reference > 180) angle -= 360;
    while (angle - reference < -180) angle += 360;
    return angle;
}

void SunOfDate(double jd, ln_equ_posn* position) {
    const double steps = (jd - kGridOrigin) / kGridDays;
    const auto k = static_cast<long long>(std::llround(steps));
    const double n = steps - static_cast<double>(k);
    const ln_equ_posn before = SunAtGridPoint(k - 1);
    const ln_equ_posn middle = SunAtGridPoint(k);
    const ln_equ_posn after = SunAtGridPoint(k + 1);
    // Right ascension passes 360 at the March equinox: the three are taken on one turn.
    double ra =
        ln_interpolate3(n, Near(before.ra, middle.ra), middle.ra, Near(after.ra, middle.ra));
    if (ra < 0) ra += 360;
    if (ra >= 360) ra -= 360;
    position->ra = ra;
    position->dec = ln_interpolate3(n, before.dec, middle.dec, after.dec);
}

bool IsRising(SolarEvent event) {
    return event == SolarEvent::Rise || event == SolarEvent::Dawn;
}

// The event libnova finds within about half a day of the Julian day jd, if any.
std::optional<Nanoseconds> EventNear(SolarEvent event, const GeoLocation& where, double jd) {
    ln_lnlat_posn observer{where.longitude, where.latitude};
    ln_rst_time rst{};
    if (ln_get_body_rst_horizon(jd, &observer, SunOfDate, SolarEventAltitude(event), &rst) != 0)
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
    // libnova looks for the events within about half a day of the instant it is given: local
    // noon finds those of the local day, unless the day is not centred on noon (a change of
    // offset), when the search around the noon before or after finds it.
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
