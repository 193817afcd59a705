/*
 * Checks the text forms of local times and durations. Dates are parsed and printed back to the
 * millisecond, and impossible or malformed ones are refused. Durations are read from unit-tagged
 * parts. A UTC instant is printed as ISO 8601 with the offset in force in the scoped time zone.
 */
#include "simulation/local_time_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/time_zone.h"

namespace lexaro {
namespace {

struct DateTimeCase {
    const char* text;
    std::optional<std::string> shown;  // none: refused
};

TEST(LocalDateTimeText, ParsesWhatItShows) {
    // Refused: 29 February outside a leap year, month 13, hour 24, hours without minutes, a
    // trailing decimal point, day-first order and empty text.
    const DateTimeCase cases[] = {
        {"2026-12-24T18:00", "2026-12-24 18:00:00.000"},
        {"2026-12-24 18:00:05", "2026-12-24 18:00:05.000"},
        {"2026-12-24T18:00:05.25", "2026-12-24 18:00:05.250"},
        {"2024-02-29", "2024-02-29 00:00:00.000"},
        {"1899-12-30T06:00", "1899-12-30 06:00:00.000"},
        {"2026-02-29", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"2026-12-24T24:00", std::nullopt},
        {"2026-12-24T18", std::nullopt},
        {"2026-12-24T18:00:05.", std::nullopt},
        {"24.12.2026", std::nullopt},
        {"", std::nullopt},
    };
    for (const DateTimeCase& c : cases) {
        SCOPED_TRACE(c.text);
        const auto t = ParseLocalDateTime(c.text);
        ASSERT_EQ(t.has_value(), c.shown.has_value());
        if (t) {
            EXPECT_EQ(FormatLocalDateTime(*t), *c.shown);
        }
    }
    // 1 June 2024, 06:00 is day 45444.25.
    EXPECT_DOUBLE_EQ(*ParseLocalDateTime("2024-06-01T06:00"), 45444.25);
}

TEST(LocalDateTimeText, RoundsToTheMillisecondAcrossMidnight) {
    // 0.2 ms before midnight rounds up to 00:00:00.000 of 1 June rather than printing 23:59:59.999
    // of 31 May.
    EXPECT_EQ(FormatLocalDateTime(45444.0 - 0.0002 / 86400), "2024-06-01 00:00:00.000");
    EXPECT_EQ(CivilFromDateTime(45444.0).weekday, 6);  // a Saturday
}

TEST(DurationText, ReadsUnitsAndRefusesTheRest) {
    // Parts add up, as in 2h30m = 7200 + 1800 = 9000 s. Zero, a minus sign, an unknown unit, a
    // unit without a number and empty text are all refused.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"90", 90},          {"1.5s", 1.5},        {"500ms", 0.5},        {"10m", 600},
        {"2h30m", 9000},     {"1d", 86400},        {"2w", 1209600},       {"1h0.5s", 3600.5},
        {"0", std::nullopt}, {"3x", std::nullopt}, {"-1s", std::nullopt}, {"", std::nullopt},
        {"h", std::nullopt},
    };
    for (const auto& [text, seconds] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ParseDuration(text), seconds);
    }
    EXPECT_EQ(FormatDuration(86400 + 7200), "1 d 2 h");
    EXPECT_EQ(FormatDuration(1800), "30 min");
    EXPECT_EQ(FormatDuration(1.5), "1.5 s");
}

TEST(IsoLocalTime, CarriesTheOffsetInForceAtTheInstant) {
    struct Case {
        const char* zone;
        const char* local;  // a local time that exists once
        const char* iso;
    };
    // On Berlin's change day the offset is +02:00 after the gap and +01:00 just before it. Lord
    // Howe shifts by half an hour. The UTC0 rows reach both ends of the date range.
    const Case cases[] = {
        {kBerlin, "2027-03-28T03:30:00.250", "2027-03-28T03:30:00.250+02:00"},
        {kBerlin, "2027-03-28T01:59:59.999", "2027-03-28T01:59:59.999+01:00"},
        {kLordHowe, "2027-10-03T02:45", "2027-10-03T02:45:00.000+11:00"},
        {kLordHowe, "2027-07-01T12:00", "2027-07-01T12:00:00.000+10:30"},
        {"EST5EDT,M3.2.0,M11.1.0", "1950-01-01T00:00", "1950-01-01T00:00:00.000-05:00"},
        {"UTC0", "9999-12-31T23:59:59.999", "9999-12-31T23:59:59.999+00:00"},
        {"UTC0", "1899-12-30T00:00", "1899-12-30T00:00:00.000+00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.local);
        const ScopedTimeZone zone(c.zone);
        const Nanoseconds utc =
            UtcFromLocal(LocalNanosecondsFromDateTime(*ParseLocalDateTime(c.local)));
        EXPECT_EQ(FormatIsoLocalTime(utc), c.iso);
    }
}

}  // namespace
}  // namespace lexaro
