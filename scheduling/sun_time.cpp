/*
 * Converts a sun entry between its file token, its screen text and its start-column text, and
 * checks a place's coordinates. One table pairs each solar event with its file token and its
 * screen name. Parsing walks that table by token prefix, and formatting looks it up by event. A
 * shift is read as an unsigned H:MM or H:MM:SS, with the sign taken from the character before it,
 * and written with padded hours for files and unpadded hours for the screen.
 */
#include "scheduling/sun_time.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace lexaro {
namespace {

struct EventWord {
    SolarEvent event;
    std::string_view token;  // in a file
    std::string_view name;   // on screen
};

// No token is a prefix of another, so the order of rows does not change what ParseSunTime finds.
// SolarEvent::None has no row, so WordOf gives null for it and both texts come out empty.
constexpr std::array<EventWord, 4> kEvents = {{
    {SolarEvent::Rise, "rise", "sunrise"},
    {SolarEvent::Set, "set", "sunset"},
    {SolarEvent::Dawn, "dawn", "dawn"},
    {SolarEvent::Dusk, "dusk", "dusk"},
}};

const EventWord* WordOf(SolarEvent event) {
    for (const EventWord& word : kEvents)
        if (word.event == event) return &word;
    return nullptr;
}

// One to digits_max decimal digits; nothing else.
std::optional<int> ParseDigits(std::string_view text, std::size_t digits_max) {
    // With digits_max at 2 the value stays at or below 99, so the accumulation cannot overflow.
    if (text.empty() || text.size() > digits_max) return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// "H:MM" or "H:MM:SS" as seconds.
std::optional<std::int32_t> ParseShift(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto hours = ParseDigits(text.substr(0, colon), 2);
    std::string_view rest = text.substr(colon + 1);
    const std::size_t colon2 = rest.find(':');
    // When there is no second colon, substr up to npos takes the rest, so "1:30" gives minutes
    // "30".
    const auto minutes = ParseDigits(rest.substr(0, colon2), 2);
    std::optional<int> seconds = 0;
    if (colon2 != std::string_view::npos) seconds = ParseDigits(rest.substr(colon2 + 1), 2);
    if (!hours || !minutes || !seconds || *minutes > 59 || *seconds > 59) return std::nullopt;
    // Hours may have one or two digits, but minutes must have exactly two: "1:5" is rejected here
    // although ParseDigits accepts "5".
    if (rest.substr(0, colon2).size() != 2) return std::nullopt;  // minutes as two digits
    const std::int32_t total = *hours * 3600 + *minutes * 60 + *seconds;
    // Example: "24:00" gives 86400, one past the limit, and is refused.
    if (total > kMaxSunOffsetSeconds) return std::nullopt;
    return total;
}

std::string ShiftText(std::int32_t seconds, bool pad_hours) {
    const std::int32_t magnitude = seconds < 0 ? -seconds : seconds;
    char text[32];
    // The sign is left to callers. Example: -5430 gives h=1, m=30, s=30, which prints as
    // "01:30:30" when padded.
    const int h = magnitude / 3600, m = magnitude / 60 % 60, s = magnitude % 60;
    if (s != 0)
        std::snprintf(text, sizeof text, pad_hours ? "%02d:%02d:%02d" : "%d:%02d:%02d", h, m, s);
    else
        std::snprintf(text, sizeof text, pad_hours ? "%02d:%02d" : "%d:%02d", h, m);
    return text;
}

}  // namespace

std::optional<SunTime> ParseSunTime(std::string_view text) {
    for (const EventWord& word : kEvents) {
        if (text.substr(0, word.token.size()) != word.token) continue;
        const std::string_view rest = text.substr(word.token.size());
        SunTime sun{0, word.event};
        if (rest.empty()) return sun;
        if (rest[0] != '+' && rest[0] != '-') return std::nullopt;
        const auto shift = ParseShift(rest.substr(1));
        if (!shift) return std::nullopt;
        sun.offset_seconds = rest[0] == '-' ? -*shift : *shift;
        return sun;
    }
    return std::nullopt;
}

std::string FormatSunTime(SunTime sun) {
    const EventWord* word = WordOf(sun.event);
    if (!word) return {};
    std::string text(word->token);
    if (sun.offset_seconds != 0) {
        text += sun.offset_seconds < 0 ? '-' : '+';
        text += ShiftText(sun.offset_seconds, true);
    }
    return text;
}

std::string_view SolarEventName(SolarEvent event) {
    const EventWord* word = WordOf(event);
    return word ? word->name : std::string_view();
}

std::string SunDisplayText(SunTime sun) {
    std::string text(SolarEventName(sun.event));
    if (sun.offset_seconds != 0) {
        // The true minus sign makes screen text differ from the file form, which uses '-'.
        text += sun.offset_seconds < 0 ? " \u2212" : " +";
        text += ShiftText(sun.offset_seconds, false);
    }
    return text;
}

std::string EntryStartDisplayText(WeekdaySet days, SunTime sun, std::string_view time_text) {
    std::string text = FormatWeekdays(days, "\u2013");
    // Empty days text (kEveryDay here) gets no separating space.
    if (!text.empty()) text += ' ';
    if (sun.IsSet())
        text += SunDisplayText(sun);
    else
        text += time_text;
    return text;
}

bool IsValidLocation(const GeoLocation& where) {
    return std::isfinite(where.latitude) && std::isfinite(where.longitude) &&
           std::fabs(where.latitude) <= 90 && std::fabs(where.longitude) <= 180;
}

}  // namespace lexaro
