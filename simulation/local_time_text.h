#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/local_clock.h"

namespace lexaro {

// A local date-time taken apart; month and day count from 1.
struct CivilTime {
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int weekday = 6;  // 0 Sunday .. 6 Saturday
};

// The civil parts of a date-time, rounded to the millisecond.
CivilTime CivilFromDateTime(DateTime t);
DateTime DateTimeFromCivil(int year, int month, int day, double seconds_of_day = 0);

// "2026-12-24T18:00", with optional ":SS" and ".fff"; a blank may stand for the "T", and a
// date alone means its midnight. None for anything else, or a field out of range.
std::optional<DateTime> ParseLocalDateTime(std::string_view text);
// "2026-12-24 18:00:05.250" (years 0 to 9999)
std::string FormatLocalDateTime(DateTime t);
// The local time of an instant with its offset from UTC, in ISO 8601 to the millisecond:
// "2027-03-28T03:30:00.000+02:00".
std::string FormatIsoLocalTime(Nanoseconds utc);
void AppendLocalDateTime(std::string& out, DateTime t);

// A duration such as "90" (seconds), "1.5s", "500ms", "10m", "2h30m", "1d", "2w"; none when it
// cannot be read or is not greater than 0.
std::optional<double> ParseDuration(std::string_view text);
// "1 d 2 h", "30 min", "1.5 s": the two largest units that are not zero.
std::string FormatDuration(double seconds);

}  // namespace lexaro
