#pragma once

#include <cstdint>

#include "platform/local_clock.h"

namespace lexaro {

// A change of the relay state: bits 0-15 are the ChangeBits (value or toggle bit per relay),
// bits 16-31 the KeepMask (1 = keep or toggle, 0 = set to the ChangeBits bit).
using PatternWord = std::uint32_t;
// Relay n is bit n - 1; only the low byte reaches an output.
using RelayWord = std::uint16_t;

// What a pattern does to one relay: ChangeBits bit = value 1, KeepMask bit = value 2.
enum RelayAction : int { raOff = 0, raOn = 1, raUnchanged = 2, raToggle = 3 };

inline constexpr PatternWord PatternAllOff = 0x00000000;
inline constexpr PatternWord PatternAllOn = 0x000000FF;
inline constexpr PatternWord PatternToggleAll = 0xFFFF00FF;
inline constexpr PatternWord PatternKeepAll = 0xFFFF0000;

inline constexpr int kRelayCount = 8;

RelayWord ApplyPattern(RelayWord state, PatternWord word);
// The pattern that does what applying word twice does: toggles cancel, the rest stays.
PatternWord AppliedTwice(PatternWord word);
RelayAction GetRelayAction(PatternWord word, int relay_index);
PatternWord SetRelayAction(PatternWord word, int relay_index, RelayAction action);
// Four-state (a pattern): the relay moves to the next action Off -> On -> Unchanged -> Toggle.
// Two-state (the relay state): bit relay_index is inverted.
std::uint32_t CycleRelay(std::uint32_t word, int relay_index, bool four_state);
// Relays 1 to 8 get the action; everything else is cleared.
PatternWord UniformPattern(RelayAction action);

// An entry's start: v <= 0 an offset of -v seconds after the run start, 0 < v <= 1 a time of day
// as a fraction of a day, v > 1 a local date-time.
using StartValue = double;
enum class StartKind { skOffset, skTimeOfDay, skDateTime };

StartKind StartKindOf(StartValue v);
// The dates a program can hold run from 1899-12-30 to 9999-12-31; a date from the day after
// (10000-01-01) on never comes.
inline constexpr DateTime kFirstDayBeyondDates = 2958466;
inline bool LiesBeyondDates(StartValue v) {
    return StartKindOf(v) == StartKind::skDateTime && !(v < kFirstDayBeyondDates);
}
// The first fire time of an entry in a pass that began at run_start, now being the local time.
DateTime FirstFireTime(StartValue v, DateTime run_start, DateTime now);

struct TimeParts {
    std::int32_t hours = 0;
    std::int32_t minutes = 0;
    std::int32_t seconds = 0;
    std::int32_t milliseconds = 0;
    bool operator==(const TimeParts&) const = default;
};

double JoinSeconds(std::int32_t h, std::int32_t m, std::int32_t s, std::int32_t ms);
// Whole seconds truncated, milliseconds rounded to the nearest (halves to even), not carried.
TimeParts SplitSeconds(double seconds);
// The time of day of v > 0, with a quarter of a millisecond added before the split.
TimeParts SplitTimeOfDay(StartValue v);

}  // namespace lexaro
