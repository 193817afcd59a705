// The days= and sun= values: reading, the shortest writing, and the start column's text.

#include <gtest/gtest.h>

#include <string>

#include "scheduling/sun_time.h"
#include "scheduling/weekdays.h"

namespace lexaro {
namespace {

// WeekdayBit numbers the days from Monday at 0 to Sunday at 6, the same numbering WeekdayOfLocal
// returns.
constexpr WeekdaySet Mo = WeekdayBit(0), Tu = WeekdayBit(1), We = WeekdayBit(2), Th = WeekdayBit(3),
                     Fr = WeekdayBit(4), Sa = WeekdayBit(5), Su = WeekdayBit(6);
constexpr WeekdaySet kWorkdays = Mo | Tu | We | Th | Fr;

struct DaysCase {
    const char* text;
    WeekdaySet days;
    const char* shortest;
};

// Runs of three or more consecutive days become a range, and a range may wrap past Sunday. Two
// adjacent days stay a list, and the list starts from Monday. Duplicates and case do not matter
// when reading.
TEST(Weekdays, ReadsNamesAndRangesAndWritesTheShortestForm) {
    const DaysCase cases[] = {
        {"Mo-Fr", kWorkdays, "Mo-Fr"},
        {"Mo,Tu,We,Th,Fr", kWorkdays, "Mo-Fr"},
        {"Sa,Su", Sa | Su, "Sa,Su"},
        {"Mo,We,Fr", Mo | We | Fr, "Mo,We,Fr"},
        {"Fr,Mo,We", Mo | We | Fr, "Mo,We,Fr"},
        {"Tu-Th,Sa", Tu | We | Th | Sa, "Tu-Th,Sa"},
        {"Fr-Mo", Fr | Sa | Su | Mo, "Fr-Mo"},  // over the week's end
        {"Su,Mo", Su | Mo, "Mo,Su"},
        {"Mo-Su", kAllSevenDays, "Mo-Su"},
        {"mo-FR", kWorkdays, "Mo-Fr"},
        {"Mo,Mo-We", Mo | Tu | We, "Mo-We"},
        {"We", We, "We"},
    };
    for (const DaysCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseWeekdays(c.text), c.days);
        EXPECT_EQ(FormatWeekdays(c.days), c.shortest);
        EXPECT_EQ(ParseWeekdays(c.shortest), c.days);
    }
    // The every-day set is written as an empty text. A caller may pass its own range sign, such as
    // an en dash.
    EXPECT_EQ(FormatWeekdays(kEveryDay), "");
    EXPECT_EQ(FormatWeekdays(kWorkdays, "\u2013"), "Mo\u2013Fr");
}

TEST(Weekdays, EveryOneOfTheSetsReadsBackFromItsText) {
    // All 127 nonempty sets, from 1 up to kAllSevenDays, are checked.
    for (int days = 1; days <= kAllSevenDays; ++days) {
        const std::string text = FormatWeekdays(static_cast<WeekdaySet>(days));
        EXPECT_EQ(ParseWeekdays(text), days) << text;
    }
}

TEST(Weekdays, RefusesWhatIsNoDay) {
    // Only two-letter names joined by commas and hyphens are read. An empty text, a stray
    // separator or any other sign gives nullopt.
    for (const char* text : {"", "Mon", "M", "Mo,", ",Mo", "Mo-", "Mo-Xx", "Mo Fr", "Mo;Fr", "1"})
        EXPECT_EQ(ParseWeekdays(text), std::nullopt) << text;
}

TEST(Weekdays, WeekdayOfALocalInstant) {
    // 1970-01-01 was a Thursday; 1969-12-29 a Monday; 2026-12-17 a Thursday.
    EXPECT_EQ(WeekdayOfLocal(0), 3);
    EXPECT_EQ(WeekdayOfLocal(-3 * kNanosecondsPerDay), 0);
    // -1 ns belongs to the day before, so the weekday of an instant is floored rather than
    // truncated toward zero.
    EXPECT_EQ(WeekdayOfLocal(-1), 2);
    EXPECT_EQ(WeekdayOfLocal(20804 * kNanosecondsPerDay + 5), 3);
}

struct SunCase {
    const char* text;
    SunTime sun;
    const char* shortest;
    const char* shown;
};

// Shifts are in seconds. The shortest form pads hours to two digits, drops zero seconds and drops
// a zero shift. The shown form uses the full event name, an unpadded hour and a true minus sign.
TEST(SunTimeText, ReadsEventAndShiftAndWritesTheShortestForm) {
    const SunCase cases[] = {
        {"rise", {0, SolarEvent::Rise}, "rise", "sunrise"},
        {"set", {0, SolarEvent::Set}, "set", "sunset"},
        {"dawn", {0, SolarEvent::Dawn}, "dawn", "dawn"},
        {"dusk", {0, SolarEvent::Dusk}, "dusk", "dusk"},
        {"set-00:30", {-1800, SolarEvent::Set}, "set-00:30", "sunset \u22120:30"},
        {"rise+00:15:00", {900, SolarEvent::Rise}, "rise+00:15", "sunrise +0:15"},
        {"rise+1:15:07", {4507, SolarEvent::Rise}, "rise+01:15:07", "sunrise +1:15:07"},
        {"dusk+23:59:59", {86399, SolarEvent::Dusk}, "dusk+23:59:59", "dusk +23:59:59"},
        {"set+00:00", {0, SolarEvent::Set}, "set", "sunset"},
    };
    for (const SunCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseSunTime(c.text), c.sun);
        EXPECT_EQ(FormatSunTime(c.sun), c.shortest);
        EXPECT_EQ(SunDisplayText(c.sun), c.shown);
        EXPECT_EQ(ParseSunTime(c.shortest), c.sun);
    }
    EXPECT_EQ(FormatSunTime({}), "");
}

TEST(SunTimeText, RefusesWhatIsNoEvent) {
    // Refused: no colon, one-digit or missing minutes, minutes or seconds of 60, a shift of 24
    // hours, two signs, other signs, and trailing text.
    for (const char* text :
         {"", "sunset", "Set", "set-", "set-30", "set-0:5", "set-00:60", "set+00:30:60",
          "set-24:00", "set*00:30", "set-00:30:", "rise+-1:00", "noon", "set-00:30x"})
        EXPECT_EQ(ParseSunTime(text), std::nullopt) << text;
}

TEST(StartDisplayText, DaysBeforeTheTimeOrTheEvent) {
    // A sun time takes the place of the clock text, and the every-day set puts no days in front.
    EXPECT_EQ(EntryStartDisplayText(kWorkdays, {}, "06:30:00"), "Mo\u2013Fr 06:30:00");
    EXPECT_EQ(EntryStartDisplayText(kEveryDay, {-1800, SolarEvent::Set}, "17:02:11"),
              "sunset \u22120:30");
    EXPECT_EQ(EntryStartDisplayText(Sa | Su, {0, SolarEvent::Rise}, "07:00:00"), "Sa,Su sunrise");
    EXPECT_EQ(EntryStartDisplayText(kEveryDay, {}, "06:30:00"), "06:30:00");
}

}  // namespace
}  // namespace lexaro
