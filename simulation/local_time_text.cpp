/*
 * Converts between DateTime (days counted from 1899-12-30, with the time of day as the fraction)
 * and civil dates and times, and reads and writes the text forms of dates, instants and durations.
 * Civil dates pass through a day count from 1970-01-01 that kPosixEpochDay shifts to or from the
 * DateTime day. Times of day are rounded to whole milliseconds before they are split, and a
 * rounding that reaches a full day carries into the next date. AppendLocalDateTime keeps the last
 * date it formatted in each thread, so calls on the same day only rewrite the time.
 */
#include "simulation/local_time_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace lexaro {
namespace {

// Day number of 1970-01-01 counted from 1899-12-30.
constexpr long long kPosixEpochDay = 25569;
constexpr long long kMillisecondsPerDay = 86400000;

// Days since 1970-01-01 of a proleptic Gregorian date.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // Years are counted from March so that February, and with it the leap day, comes last in a
    // year; an era is a 400-year cycle of 146097 days, and subtracting 399 first makes the
    // division round down for negative years.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day within the March-based year: (153 * month index + 2) / 5 gives the days before each
    // month, e.g. May (index 2) starts at (306 + 2) / 5 = 61, after March's 31 and April's 30.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// The inverse of DaysFromCivil, using the same March-based years and 400-year eras.
void CivilFromDays(long long z, int& year, int& month, int& day) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // A March-based year holds January and February of the next civil year, hence the extra year
    // for months 1 and 2.
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 1900 is not a leap year, 2000 is.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Reads exactly `digits` decimal digits at pos.
bool ReadDigits(std::string_view text, std::size_t& pos, int digits, int& value) {
    // Fails when fewer than `digits` characters are left, and when from_chars stops inside the
    // field, so "12a4" read as four digits fails instead of yielding 12.
    if (pos + static_cast<std::size_t>(digits) > text.size()) return false;
    const char* begin = text.data() + pos;
    const auto [end, ec] = std::from_chars(begin, begin + digits, value);
    if (ec != std::errc() || end != begin + digits) return false;
    pos += static_cast<std::size_t>(digits);
    return true;
}

bool Expect(std::string_view text, std::size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

}  // namespace

// Days before 1899-12-30 are handled too: the day is floored and the weekday is kept in 0..6 by
// adding 7 after the first remainder.
CivilTime CivilFromDateTime(DateTime t) {
    long long day = static_cast<long long>(std::floor(t));
    long long ms = std::llround((t - static_cast<double>(day)) * kMillisecondsPerDay);
    // A time within half a millisecond of midnight, such as 23:59:59.9996, rounds to 86400000 ms
    // and is carried over as 00:00:00.000 of the next day.
    if (ms >= kMillisecondsPerDay) {
        ms -= kMillisecondsPerDay;
        ++day;
    }
    CivilTime c;
    CivilFromDays(day - kPosixEpochDay, c.year, c.month, c.day);
    c.hour = static_cast<int>(ms / 3600000);
    c.minute = static_cast<int>(ms / 60000 % 60);
    c.second = static_cast<int>(ms / 1000 % 60);
    c.millisecond = static_cast<int>(ms % 1000);
    // 1899-12-30 was a Saturday.
    c.weekday = static_cast<int>(((day + 6) % 7 + 7) % 7);
    return c;
}

DateTime DateTimeFromCivil(int year, int month, int day, double seconds_of_day) {
    const long long days =
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
        kPosixEpochDay;
    // Seconds of the day become a fraction of a day, e.g. 18:00 gives 64800 / 86400 = 0.75.
    return static_cast<double>(days) + seconds_of_day / 86400.0;
}

std::optional<DateTime> ParseLocalDateTime(std::string_view text) {
    std::size_t pos = 0;
    int year, month, day, hour = 0, minute = 0, second = 0;
    double fraction = 0;
    // The date is required in its fixed widths; each later part is read only when text is left
    // after the one before it, and anything left over that does not match the next part is
    // refused.
    if (!ReadDigits(text, pos, 4, year) || !Expect(text, pos, '-') ||
        !ReadDigits(text, pos, 2, month) || !Expect(text, pos, '-') ||
        !ReadDigits(text, pos, 2, day))
        return std::nullopt;
    if (pos < text.size()) {
        if (text[pos] != 'T' && text[pos] != ' ') return std::nullopt;
        ++pos;
        if (!ReadDigits(text, pos, 2, hour) || !Expect(text, pos, ':') ||
            !ReadDigits(text, pos, 2, minute))
            return std::nullopt;
        if (pos < text.size()) {
            if (!Expect(text, pos, ':') || !ReadDigits(text, pos, 2, second)) return std::nullopt;
            if (pos < text.size()) {
                // A point must be followed by at least one digit; each digit adds its place value,
                // so ".25" adds 0.2 + 0.05.
                if (text[pos] != '.' || pos + 1 == text.size()) return std::nullopt;
                double scale = 0.1;
                for (++pos; pos < text.size(); ++pos, scale *= 0.1) {
                    if (text[pos] < '0' || text[pos] > '9') return std::nullopt;
                    fraction += (text[pos] - '0') * scale;
                }
            }
        }
    }
    // Time fields are checked only from above; the day limit follows the month and the leap year,
    // so 2027-02-29 is refused.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59)
        return std::nullopt;
    return DateTimeFromCivil(year, month, day, hour * 3600.0 + minute * 60.0 + second + fraction);
}

namespace {

// Writes value as exactly `digits` decimal digits, ending at end; returns the new end.
char* PutDigits(char* end, int value, int digits) {
    // Fills from end backwards with the lowest `digits` digits, padding with zeros: 7 with two
    // digits gives "07".
    for (int i = 0; i < digits; ++i, value /= 10) *--end = static_cast<char>('0' + value % 10);
    return end;
}

}  // namespace

void AppendLocalDateTime(std::string& out, DateTime t) {
    // A dry run writes this for every firing: digits by hand, not through printf, and the date
    // worked out once a day.
    long long day = static_cast<long long>(std::floor(t));
    long long ms = std::llround((t - static_cast<double>(day)) * kMillisecondsPerDay);
    if (ms >= kMillisecondsPerDay) {
        ms -= kMillisecondsPerDay;
        ++day;
    }
    // Per thread, so threads formatting different days do not overwrite each other's date text; -1
    // never equals a day that is looked up in practice, so the first call fills the fields.
    thread_local long long cached_day = -1;
    thread_local char date[] = "0000-00-00 ";
    if (day != cached_day) {
        int year, month, mday;
        CivilFromDays(day - kPosixEpochDay, year, month, mday);
        // Each call passes the end of its field, so the dashes and the trailing blank in the
        // template are left as they are.
        PutDigits(date + 4, year, 4);
        PutDigits(date + 7, month, 2);
        PutDigits(date + 10, mday, 2);
        cached_day = day;
    }
    char time[] = "00:00:00.000";
    const int millisecond_of_day = static_cast<int>(ms);
    PutDigits(time + 2, millisecond_of_day / 3600000, 2);
    PutDigits(time + 5, millisecond_of_day / 60000 % 60, 2);
    PutDigits(time + 8, millisecond_of_day / 1000 % 60, 2);
    PutDigits(time + 12, millisecond_of_day % 1000, 3);
    // sizeof - 1 leaves out each buffer's terminating null.
    out.append(date, sizeof date - 1);
    out.append(time, sizeof time - 1);
}

std::string FormatLocalDateTime(DateTime t) {
    std::string text;
    AppendLocalDateTime(text, t);
    return text;
}

std::string FormatIsoLocalTime(Nanoseconds utc) {
    // Rounded to the millisecond as FormatLocalDateTime does; the offset is the one in force.
    const Nanoseconds ms = FloorDiv(utc + 500000, 1000000);
    // The offset is in seconds, hence the factor of 1000 to reach milliseconds on the next line.
    const long offset = UtcOffsetAt(utc);
    const Nanoseconds local_ms = ms + Nanoseconds{offset} * 1000;
    const Nanoseconds day = FloorDiv(local_ms, kMillisecondsPerDay);
    const auto ms_of_day = static_cast<long long>(local_ms - day * kMillisecondsPerDay);
    int year, month, mday;
    CivilFromDays(static_cast<long long>(day), year, month, mday);
    // The sign is written on its own and hours and minutes come from the offset's size, so -12600
    // s prints as -03:30.
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02lld:%02lld:%02lld.%03lld%c%02ld:%02ld",
                  year, month, mday, ms_of_day / 3600000, ms_of_day / 60000 % 60,
                  ms_of_day / 1000 % 60, ms_of_day % 1000, offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return text;
}

std::optional<double> ParseDuration(std::string_view text) {
    struct Unit {
        std::string_view name;
        double seconds;
    };
    // "ms" before "m", so the longer name wins.
    static constexpr Unit kUnits[] = {{"ms", 0.001}, {"s", 1},     {"m", 60},
                                      {"h", 3600},   {"d", 86400}, {"w", 604800}};
    if (text.empty()) return std::nullopt;
    double total = 0;
    std::size_t pos = 0;
    // Each pass reads a plain decimal without an exponent, then the first unit in kUnits that the
    // remaining text starts with.
    while (pos < text.size()) {
        double value = 0;
        const auto [end, ec] = std::from_chars(text.data() + pos, text.data() + text.size(), value,
                                               std::chars_format::fixed);
        if (ec != std::errc() || value < 0) return std::nullopt;
        pos = static_cast<std::size_t>(end - text.data());
        const std::string_view rest = text.substr(pos);
        const Unit* unit = nullptr;
        for (const Unit& u : kUnits)
            if (rest.substr(0, u.name.size()) == u.name) {
                unit = &u;
                break;
            }
        // A number without a unit is taken only at the very end and counts seconds, so "1m30"
        // gives 90 but "30 1m" is refused.
        if (!unit) {
            if (!rest.empty()) return std::nullopt;
            total += value;  // a bare number counts seconds
            break;
        }
        // "2h30m" adds 2 * 3600 and then 30 * 60, giving 9000.
        total += value * unit->seconds;
        pos += unit->name.size();
    }
    // The negated test also refuses a NaN total; "0s" is refused here as not greater than 0.
    if (!(total > 0) || !std::isfinite(total)) return std::nullopt;
    return total;
}

std::string FormatDuration(double seconds) {
    struct Unit {
        const char* name;
        double seconds;
    };
    static constexpr Unit kUnits[] = {{"w", 604800}, {"d", 86400}, {"h", 3600}, {"min", 60}};
    std::vector<std::string> parts;
    // Rounding to the millisecond first makes 59.9996 s come out as "1 min" instead of a fraction
    // of a second short of it.
    double rest = std::round(seconds * 1000) / 1000;
    for (const Unit& unit : kUnits) {
        // At most two parts: 90061 s gives "1 d 1 h" and drops the last minute and second.
        if (parts.size() == 2) break;
        // The 1e-9 lets a quotient that division leaves just below a whole number, such as
        // 2.9999999999, count as that whole number.
        const double whole = std::floor(rest / unit.seconds + 1e-9);
        if (whole >= 1) {
            parts.push_back(std::to_string(static_cast<long long>(whole)) + " " + unit.name);
            rest -= whole * unit.seconds;
        } else if (!parts.empty()) {
            break;  // "1 d 30 min" would hide the missing hours
        }
    }
    // Seconds are added only when fewer than two parts exist and something is left: alone they
    // keep their fraction (1.5 gives "1.5 s"), while after a larger unit they appear only from 1 s
    // up, so 60.5 gives "1 min" and 90.5 gives "1 min 30.5 s".
    if (parts.size() < 2 && (parts.empty() || rest >= 0.0005) && rest > 0) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.3f", rest);
        std::string text = buffer;
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
        if (parts.empty() || rest >= 1) parts.push_back(text + " s");
    }
    if (parts.empty()) return "0 s";
    std::string joined = parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) joined += " " + parts[i];
    return joined;
}

}  // namespace lexaro
