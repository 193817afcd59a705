#include "simulation/local_time_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace lexaro {
namespace {

struct DateTimeCase {
    const char* text;
    std::optional<std::string> shown;  // none: refused
};

TEST(LocalDateTimeText, ParsesWhatItShows) {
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
    EXPECT_EQ(FormatLocalDateTime(45444.0 - 0.0002 / 86400), "2024-06-01 00:00:00.000");
    EXPECT_EQ(CivilFromDateTime(45444.0).weekday, 6);  // a Saturday
}

TEST(DurationText, ReadsUnitsAndRefusesTheRest) {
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

}  // namespace
}  // namespace lexaro
