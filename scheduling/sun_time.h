#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "scheduling/weekdays.h"

namespace lexaro {

// The solar event an entry is tied to; None for an entry that fires at its own start.
enum class SolarEvent : std::uint8_t { None, Rise, Set, Dawn, Dusk };

// An entry's sun= token: the event and a signed shift from it in whole seconds (less than a
// day either way). Trivially copyable, so an entry holds it in an atomic.
// Aligned as its size, so that std::atomic<SunTime> is lock-free with every compiler (clang
// calls libatomic for an 8-byte value of 4-byte alignment).
struct alignas(8) SunTime {
    std::int32_t offset_seconds = 0;
    SolarEvent event = SolarEvent::None;

    bool IsSet() const { return event != SolarEvent::None; }
    bool operator==(const SunTime&) const = default;
};

// The largest shift a sun= token may give: 23:59:59 either way.
inline constexpr std::int32_t kMaxSunOffsetSeconds = 86399;

// The value of a sun= token: "rise", "set", "dawn" or "dusk", then optionally "+" or "-" and a
// shift "H:MM" or "H:MM:SS" ("set-00:30", "rise+00:15:00"). Nothing for any other text.
std::optional<SunTime> ParseSunTime(std::string_view text);
// The shortest text ParseSunTime reads back: "set", "set-00:30", "rise+00:15:07". Empty for an
// entry without an event.
std::string FormatSunTime(SunTime sun);

// The event as a user reads it: "sunrise", "sunset", "dawn", "dusk".
std::string_view SolarEventName(SolarEvent event);
// The event and its shift for the screen: "sunset", "sunset \u22120:30", "sunrise +1:15:30"
// (hours unpadded, seconds only when not zero, a true minus sign).
std::string SunDisplayText(SunTime sun);

// The start column's text of a time of day or a sun entry: the days (an en dash in a range)
// before the event or, without one, before time_text, the entry's time of day as the grid
// shows it: "Mo\u2013Fr 06:30:00", "sunset \u22120:30", "Sa,Su sunrise".
std::string EntryStartDisplayText(WeekdaySet days, SunTime sun, std::string_view time_text);

// A place on Earth for solar events: decimal degrees, north and east positive.
struct GeoLocation {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const GeoLocation&) const = default;
};

// Whether a latitude and a longitude name a place (-90..90, -180..180, numbers).
bool IsValidLocation(const GeoLocation& where);

}  // namespace lexaro
