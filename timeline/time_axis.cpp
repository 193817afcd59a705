/*
 * Chooses the time axis's tick spacing and tick times. TickStepSeconds takes the first step in the
 * table that spans at least min_spacing_px at the given scale. AxisTicks walks whole multiples of
 * that step, in milliseconds, between from and until. It turns each tick into local civil time
 * with CivilFromDateTime and labels it with a precision set by the step.
 */
#include "timeline/time_axis.h"

#include <cmath>
#include <cstdio>

#include "simulation/local_time_text.h"

namespace lexaro {
namespace {

constexpr double kDay = 86400;
constexpr double kWeek = 7 * kDay;
// Every step up to a day divides a day, so its multiples fall on the same times every day.
constexpr double kSteps[] = {0.001, 0.002, 0.005, 0.01,     0.02,  0.05,      0.1,      0.2,
                             0.5,   1,     2,     5,        10,    15,        30,       60,
                             120,   300,   600,   900,      1800,  3600,      7200,     10800,
                             21600, 43200, kDay,  2 * kDay, kWeek, 2 * kWeek, 4 * kWeek};

constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The finer the step, the more of the time is shown: a day or more gives weekday, day and month, a
// minute or more hours and minutes, a second or more adds seconds, and shorter steps add
// milliseconds.
std::string Label(const CivilTime& c, double step) {
    char buffer[40];
    if (step >= kDay)
        std::snprintf(buffer, sizeof buffer, "%s %d %s", kWeekdays[c.weekday], c.day,
                      kMonths[c.month - 1]);
    else if (step >= 60)
        std::snprintf(buffer, sizeof buffer, "%02d:%02d", c.hour, c.minute);
    else if (step >= 1)
        std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", c.hour, c.minute, c.second);
    else
        std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", c.hour, c.minute, c.second,
                      c.millisecond);
    return buffer;
}

std::string DateLabel(const CivilTime& c) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%s %04d-%02d-%02d", kWeekdays[c.weekday], c.year, c.month,
                  c.day);
    return buffer;
}

}  // namespace

// Example: 3600 s over 720 px is 5 s per pixel, so 110 px needs at least 550 s and the first such
// step is 600. When no step is wide enough, the 4-week step is returned even though its ticks are
// closer than asked.
double TickStepSeconds(double span_seconds, double width_px, double min_spacing_px) {
    const double seconds_per_px = span_seconds / width_px;
    for (double step : kSteps)
        if (step / seconds_per_px >= min_spacing_px) return step;
    return kSteps[std::size(kSteps) - 1];
}

std::vector<AxisTick> AxisTicks(DateTime from, DateTime until, double width_px,
                                double min_spacing_px) {
    std::vector<AxisTick> ticks;
    // Empty or reversed spans and zero, negative or NaN widths give no ticks; the negated
    // comparisons also reject NaN.
    if (!(until > from) || !(width_px > 0)) return ticks;
    // DateTime counts days, so times kDay gives seconds.
    const double step = TickStepSeconds((until - from) * kDay, width_px, min_spacing_px);
    // Whole milliseconds since day 0 keep the multiples exact; weeks start on Mondays
    // (day 2, 1 January 1900, was one).
    const double step_ms = std::round(step * 1000);
    // Week steps are counted from day 2 so that their multiples land on Mondays; all shorter
    // steps, days included, count from day 0, so days start at midnight.
    const double origin_ms = step >= kWeek ? 2 * kDay * 1000 : 0;
    const double from_ms = from * kDay * 1000 - origin_ms;
    const double until_ms = until * kDay * 1000 - origin_ms;
    int last_day = -1;
    // k starts at the first multiple at or after from: with a 600000 ms step and from_ms 1000, k
    // is 1.
    for (double k = std::ceil(from_ms / step_ms); k * step_ms <= until_ms; ++k) {
        const DateTime at = (k * step_ms + origin_ms) / (kDay * 1000);
        const CivilTime c = CivilFromDateTime(at);
        // The key grows with the date, since 32 * month + day stays under the next year's smallest
        // value, so a change from the last tick marks a new day.
        const int day = c.year * 400 + c.month * 32 + c.day;
        AxisTick tick{at, Label(c, step), {}};
        // For sub-day steps, the first tick (last_day is -1) and each tick on a new date get the
        // full date.
        if (step < kDay && day != last_day) tick.date = DateLabel(c);
        // For steps of a day or more, only the first tick carries the year.
        if (step >= kDay && ticks.empty()) tick.date = std::to_string(c.year);
        last_day = day;
        ticks.push_back(std::move(tick));
    }
    return ticks;
}

}  // namespace lexaro
