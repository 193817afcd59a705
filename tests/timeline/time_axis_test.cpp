/*
 * Checks TickStepSeconds and AxisTicks over spans from 50 ms to a year: the step chosen, the first
 * tick's label and date, at most 1480 / 110 + 1 = 14 ticks, every tick inside the span, and dates
 * only on ticks where a day begins.
 */
#include "timeline/time_axis.h"

#include <gtest/gtest.h>

#include "simulation/local_time_text.h"

namespace lexaro {
namespace {

struct AxisCase {
    const char* from;
    double seconds;
    double step;
    const char* first_label;
    const char* first_date;
};

TEST(TimeAxis, RoundStepsFromMillisecondsToWeeks) {
    const AxisCase cases[] = {
        {"2026-12-24T18:00:00.0004", 0.05, 0.005, "18:00:00.005", "Thu 2026-12-24"},
        {"2026-12-24T18:00:00.250", 3, 0.5, "18:00:00.500", "Thu 2026-12-24"},
        {"2026-12-24T17:58:30", 100, 10, "17:58:30", "Thu 2026-12-24"},
        {"2026-12-24T17:58:30", 86400, 7200, "18:00", "Thu 2026-12-24"},
        // Steps of days count from day 0, 30 December 1899.
        {"2026-12-24T17:58:30", 14 * 86400, 2 * 86400, "Sat 26 Dec", "2026"},
        // Weeks begin on Mondays, counted from 1 January 1900.
        {"2026-12-24T17:58:30", 365 * 86400, 28 * 86400, "Mon 11 Jan", "2027"},
    };
    for (const AxisCase& c : cases) {
        SCOPED_TRACE(c.from + std::string(" + ") + std::to_string(c.seconds));
        const DateTime from = *ParseLocalDateTime(c.from);
        // DateTime counts in days, so the span in seconds is divided by 86400.
        const DateTime until = from + c.seconds / 86400;
        EXPECT_EQ(TickStepSeconds(c.seconds, 1480, 110), c.step);
        const auto ticks = AxisTicks(from, until, 1480, 110);
        ASSERT_FALSE(ticks.empty());
        EXPECT_EQ(ticks[0].label, c.first_label);
        EXPECT_EQ(ticks[0].date, c.first_date);
        EXPECT_LE(ticks.size(), 1480u / 110 + 1);
        for (const AxisTick& t : ticks) {
            EXPECT_GE(t.at, from);
            EXPECT_LE(t.at, until);
        }
    }
}

TEST(TimeAxis, DatesMarkTheTicksWhereANewDayBegins) {
    const DateTime from = *ParseLocalDateTime("2026-12-24T20:00");
    // From 20:00 over half a day until 08:00, the first tick and the midnight tick are the two
    // expected to carry dates.
    const auto ticks = AxisTicks(from, from + 0.5, 1480, 110);
    int dates = 0;
    for (const AxisTick& t : ticks) {
        if (t.date.empty()) continue;
        ++dates;
        if (dates == 2) {
            EXPECT_EQ(t.label, "00:00");
        }
    }
    EXPECT_EQ(dates, 2);
}

}  // namespace
}  // namespace lexaro
