#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/local_clock.h"

namespace lexaro {

// The local weekdays an entry fires on: bit 0 is Monday, bit 6 Sunday. The empty set means
// every day (an entry without a days= token).
using WeekdaySet = std::uint8_t;
inline constexpr WeekdaySet kEveryDay = 0;
inline constexpr WeekdaySet kAllSevenDays = 0x7F;

// Monday = 0 ... Sunday = 6.
inline constexpr int kWeekdayCount = 7;
inline constexpr WeekdaySet WeekdayBit(int weekday) {
    return static_cast<WeekdaySet>(1u << weekday);
}
// Whether an entry with these days fires on the weekday (every day for the empty set).
inline constexpr bool FiresOnWeekday(WeekdaySet days, int weekday) {
    return days == kEveryDay || (days & WeekdayBit(weekday)) != 0;
}

// The two-letter name of a weekday: "Mo" ... "Su".
std::string_view WeekdayName(int weekday);
// The local day count of local nanoseconds.
inline std::int64_t LocalDayOf(Nanoseconds local) {
    return static_cast<std::int64_t>(FloorDiv(local, kNanosecondsPerDay));
}

// The weekday (Monday = 0) of the local day that local nanoseconds fall on.
int WeekdayOfLocal(Nanoseconds local);

// The value of a days= token: day names ("Mo" ... "Su", any case) and ranges of them ("Mo-Fr";
// a range may run over the week's end, "Fr-Mo"), separated by commas. Nothing for any other
// text, or an empty one.
std::optional<WeekdaySet> ParseWeekdays(std::string_view text);
// The shortest text ParseWeekdays reads back as days: runs of three or more days as a range,
// shorter ones day by day ("Mo-Fr", "Sa,Su", "Mo,We,Fr", "Sa-Mo"). Empty for kEveryDay.
// range_mark stands between the two ends of a range ("-" in a file, an en dash on screen).
std::string FormatWeekdays(WeekdaySet days, std::string_view range_mark = "-");

}  // namespace lexaro
