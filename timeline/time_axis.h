#pragma once

#include <string>
#include <vector>

#include "platform/local_clock.h"

namespace lexaro {

// A tick of the time axis, on a round local time.
struct AxisTick {
    DateTime at;
    std::string label;  // "18:00", "18:00:05", "18:00:00.250", or "Thu 24 Dec" for days
    std::string date;   // "Thu 2026-12-24" at the first tick and where a new day begins
};

// The smallest round step (1 ms up to 4 weeks) that keeps ticks min_spacing_px apart.
double TickStepSeconds(double span_seconds, double width_px, double min_spacing_px);

// Ticks at the multiples of that step in local time (days at midnight, weeks on Mondays)
// between from and until, drawn over width_px.
std::vector<AxisTick> AxisTicks(DateTime from, DateTime until, double width_px,
                                double min_spacing_px);

}  // namespace lexaro
