// Solar events against a table computed once by an independent implementation (see
// solar_table/make_solar_table.py): within two minutes, and none where that table has none.

#include "scheduling/solar_events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/time_zone.h"

namespace lexaro {
namespace {

struct TableRow {
    const char* place;
    double latitude;
    double longitude;
    const char* zone;
    const char* date;  // local, YYYY-MM-DD
    SolarEvent event;
    const char* local_time;  // HH:MM:SS, nullptr for no event that day
};

const TableRow kTable[] = {
#include "tests/scheduling/solar_table/solar_events_table.inc"
};

// The local day count of a date (days since 1970-01-01), by the civil calendar.
std::int64_t DayOfDate(const char* date) {
    int y = 0, m = 0, d = 0;
    std::sscanf(date, "%d-%d-%d", &y, &m, &d);
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

Nanoseconds SecondsOfTime(const char* time) {
    int h = 0, m = 0, s = 0;
    std::sscanf(time, "%d:%d:%d", &h, &m, &s);
    return Nanoseconds{h * 3600 + m * 60 + s} * kNanosecondsPerSecond;
}

TEST(SolarEvents, AgreeWithTheReferenceTableWithinTwoMinutes) {
    constexpr Nanoseconds kTolerance = 120 * kNanosecondsPerSecond;
    int events = 0, none = 0;
    for (const TableRow& row : kTable) {
        const ScopedTimeZone zone(row.zone);
        const std::int64_t day = DayOfDate(row.date);
        const auto found = SolarEventOn(row.event, {row.latitude, row.longitude}, day);
        SCOPED_TRACE(std::string(row.place) + " " + row.date + " event " +
                     std::to_string(static_cast<int>(row.event)));
        if (!row.local_time) {
            EXPECT_EQ(found, std::nullopt);
            ++none;
            continue;
        }
        ++events;
        ASSERT_TRUE(found.has_value());
        const Nanoseconds expected =
            Nanoseconds{day} * kNanosecondsPerDay + SecondsOfTime(row.local_time);
        const Nanoseconds difference = found->local - expected;
        EXPECT_LE(difference < 0 ? -difference : difference, kTolerance)
            << "off by " << static_cast<long long>(difference / kNanosecondsPerSecond) << " s";
        EXPECT_EQ(found->local, LocalFromUtc(found->utc));
    }
    // The table holds both kinds, polar night and midnight sun among them.
    EXPECT_GT(events, 50);
    EXPECT_GE(none, 8);
}

TEST(SolarEvents, ShiftedFiringAndTheTimeOfDayForOldReaders) {
    const ScopedTimeZone zone(kBerlin);
    const GeoLocation berlin{52.52, 13.405};
    const std::int64_t day = DayOfDate("2026-12-21");
    const auto set = SolarEventOn(SolarEvent::Set, berlin, day);
    ASSERT_TRUE(set.has_value());
    const auto firing = SunFiringUtc({-1800, SolarEvent::Set}, berlin, day);
    ASSERT_TRUE(firing.has_value());
    EXPECT_EQ(*firing, set->utc - 1800 * kNanosecondsPerSecond);
    // About 15:24 local: a time of day to the second.
    const auto time_of_day = SunFiringTimeOfDay({-1800, SolarEvent::Set}, berlin, day);
    ASSERT_TRUE(time_of_day.has_value());
    const double seconds = *time_of_day * 86400.0;
    EXPECT_NEAR(seconds, 15 * 3600 + 24 * 60, 180);
    EXPECT_DOUBLE_EQ(seconds, std::round(seconds));
    EXPECT_EQ(SunFiringUtc({0, SolarEvent::None}, berlin, day), std::nullopt);
    EXPECT_EQ(SolarEventOn(SolarEvent::Rise, {91, 0}, day), std::nullopt);
}

}  // namespace
}  // namespace lexaro
