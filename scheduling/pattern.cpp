/*
 * Relay pattern arithmetic and start-value helpers. A pattern word pairs a keep mask (high half)
 * with change bits (low half). The start helpers classify a StartValue, derive its first fire time
 * and split seconds into clock parts.
 */
#include "scheduling/pattern.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lexaro {

RelayWord ApplyPattern(RelayWord state, PatternWord word) {
    const std::uint32_t keep = word >> 16;
    const std::uint32_t change = word & 0xFFFF;
    const std::uint32_t s = state ^ change;
    // Kept relays take s, so a change bit toggles them; the other relays take the change bit. For
    // example, state 0101 with keep 1100 and change 0110 gives 0010.
    return static_cast<RelayWord>((s & keep) | (change & ~keep & 0xFFFF));
}

PatternWord AppliedTwice(PatternWord word) {
    const std::uint32_t keep = word >> 16;
    // Change bits survive only where keep is 0: 0xFFFF00FF (toggle all) becomes 0xFFFF0000 (keep
    // all).
    return (keep << 16) | (word & 0xFFFF & ~keep);
}

RelayAction GetRelayAction(PatternWord word, int i) {
    // The action is the change bit plus twice the keep bit: keep 1 with change 0 gives 2,
    // raUnchanged.
    return static_cast<RelayAction>(((word >> i) & 1) | (((word >> (16 + i)) & 1) * 2));
}

PatternWord SetRelayAction(PatternWord word, int i, RelayAction action) {
    // Both of the relay's bits are cleared first, so the new action replaces the old one rather
    // than merging with it.
    word &= ~(0x00010001u << i);
    if (action & 1) word |= 1u << i;
    if (action >= 2) word |= 1u << (16 + i);
    return word;
}

std::uint32_t CycleRelay(std::uint32_t word, int i, bool four_state) {
    if (!four_state) return word ^ (1u << i);
    // Wraps from raToggle (3) back to raOff (0).
    const auto next = static_cast<RelayAction>((GetRelayAction(word, i) + 1) % 4);
    return SetRelayAction(word, i, next);
}

PatternWord UniformPattern(RelayAction action) {
    // Only relays 1 to 8 (0x00FF) get the action.
    const PatternWord change = (action & 1) ? 0x00FF : 0;
    const PatternWord keep = action >= 2 ? 0x00FF : 0;
    return (keep << 16) | change;
}

StartKind StartKindOf(StartValue v) {
    // Zero counts as an offset of zero seconds; exactly 1.0 still counts as a time of day.
    if (v <= 0) return StartKind::skOffset;
    if (v <= 1) return StartKind::skTimeOfDay;
    return StartKind::skDateTime;
}

DateTime FirstFireTime(StartValue v, DateTime run_start, DateTime now) {
    switch (StartKindOf(v)) {
        case StartKind::skOffset:
            return run_start + (-v) * kOneSecond;
        case StartKind::skTimeOfDay:
            // floor(now) is the start of today, so 0.25 gives 06:00 today.
            return std::floor(now) + v;
        case StartKind::skDateTime:
            break;
    }
    return v;
}

double JoinSeconds(std::int32_t h, std::int32_t m, std::int32_t s, std::int32_t ms) {
    return static_cast<double>(h * 3600 + m * 60 + s) + ms * 0.001;
}

TimeParts SplitSeconds(double x) {
    // Values from files can be anything: clamped (NaN read as 0) before they become integers,
    // so the hours always fit.
    constexpr double kLimit = std::numeric_limits<std::int32_t>::max() * 3600.0;
    x = std::isnan(x) ? 0.0 : std::clamp(x, -kLimit, kLimit);
    const double whole = std::trunc(x);
    // nearbyint rounds halves to even in the default rounding mode.
    const auto ms = static_cast<std::int32_t>(std::nearbyint((x - whole) * 1000.0));
    const auto w = static_cast<std::int64_t>(whole);
    // Integer division truncates toward zero, so -3661 splits into -1 h, -1 min and -1 s.
    return TimeParts{static_cast<std::int32_t>(w / 3600),
                     static_cast<std::int32_t>((w % 3600) / 60), static_cast<std::int32_t>(w % 60),
                     ms};
}

TimeParts SplitTimeOfDay(StartValue v) {
    double integral;
    double fraction = std::modf(v, &integral);
    // 1.0, the next midnight, has no fraction and splits to 00:00:00.000.
    return SplitSeconds(fraction * 86400.0 + 0.00025);
}

}  // namespace lexaro
