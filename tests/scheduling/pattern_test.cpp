/*
 * Tests the relay pattern words and the scheduler's time helpers. A PatternWord has two bits per
 * relay, one in the low half and one at the same place in the high half, which together give off,
 * on, unchanged or toggle; ApplyPattern applies such a word to a relay state. The time tests cover
 * how a start value is classed as an offset, a time of day or a date-time, when it first fires,
 * and how seconds are split into parts and joined back.
 */
#include "scheduling/pattern.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

namespace lexaro {
namespace {

TEST(ApplyPattern, FollowsTheActionOfEveryRelay) {
    struct Case {
        RelayWord state;
        PatternWord word;
        RelayWord expected;
    };
    // A clear high bit sets the relay to the low bit, and a set high bit keeps it (low 0) or
    // toggles it (low 1). State bits 8-15 follow the same rule from word bits 8-15 and 24-31,
    // which is why a uniform word, zero there, clears them.
    const std::vector<Case> cases = {
        {0x0005, 0x00020003, 0x0003},  // relay 1 on stays, relay 2 toggles on, relay 3 off
        {0x1234, PatternAllOn, 0x00FF},
        {0xFF00, PatternAllOn, 0x00FF},
        {0x00FF, PatternAllOff, 0x0000},
        {0x0F0F, PatternToggleAll, 0x0FF0},  // bits 8-15 kept
        {0x0000, UniformPattern(raToggle), 0x00FF},
        {0xFF00, UniformPattern(raUnchanged), 0x0000},  // a uniform word clears bits 8-15
        {0x0081, 0xFF7F0000, 0x0001},                   // relay 8 off, the rest kept
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ApplyPattern(c.state, c.word), c.expected)
            << std::hex << "state " << c.state << " word " << c.word;
    }
}

TEST(ApplyPattern, KeepAllChangesNothingAndToggleAllTwiceRestores) {
    // Steps of 0x0101 sample 256 states across both bytes.
    for (unsigned s = 0; s <= 0xFFFF; s += 0x0101) {
        const auto state = static_cast<RelayWord>(s);
        EXPECT_EQ(ApplyPattern(state, PatternKeepAll), state);
        EXPECT_EQ(ApplyPattern(ApplyPattern(state, PatternToggleAll), PatternToggleAll), state);
    }
}

TEST(RelayAction, SetAndGetTouchOnlyTheirRelay) {
    PatternWord w = 0x12345678;
    for (int i = 0; i < kRelayCount; ++i) {
        for (RelayAction a : {raOff, raOn, raUnchanged, raToggle}) {
            const PatternWord set = SetRelayAction(w, i, a);
            EXPECT_EQ(GetRelayAction(set, i), a);
            // With relay i's two bits masked out, the rest of the word must equal the input.
            EXPECT_EQ(set & ~(0x00010001u << i), w & ~(0x00010001u << i));
        }
    }
}

TEST(CycleRelay, FourStateCyclesOffOnUnchangedToggle) {
    // Starting from unchanged on relay 2 (bit 18 set, bit 2 clear), each call moves to the next
    // action: toggle, off, on, then back to unchanged.
    const std::vector<std::uint32_t> expected = {0xFFFF0004, 0xFFFB0000, 0xFFFB0004, 0xFFFF0000};
    std::uint32_t w = 0xFFFF0000;
    for (std::uint32_t e : expected) {
        w = CycleRelay(w, 2, true);
        EXPECT_EQ(w, e) << std::hex << w;
    }
}

TEST(CycleRelay, TwoStateInvertsTheBit) {
    // In two-state mode only the relay's low bit is flipped.
    EXPECT_EQ(CycleRelay(0x0000, 7, false), 0x0080u);
    EXPECT_EQ(CycleRelay(0x0080, 7, false), 0x0000u);
}

TEST(UniformPattern, GivesTheFourFixedWords) {
    EXPECT_EQ(UniformPattern(raOff), PatternAllOff);
    EXPECT_EQ(UniformPattern(raOn), PatternAllOn);
    EXPECT_EQ(UniformPattern(raUnchanged), 0x00FF0000u);
    EXPECT_EQ(UniformPattern(raToggle), 0x00FF00FFu);
}

TEST(StartKindOf, SplitsAtZeroAndOne) {
    // Zero and negative starts are offsets, (0, 1] is a time of day, and above 1 is a date-time;
    // -0.0 counts as zero.
    EXPECT_EQ(StartKindOf(-0.0), StartKind::skOffset);
    EXPECT_EQ(StartKindOf(0.0), StartKind::skOffset);
    EXPECT_EQ(StartKindOf(-5.25), StartKind::skOffset);
    EXPECT_EQ(StartKindOf(0.5), StartKind::skTimeOfDay);
    EXPECT_EQ(StartKindOf(1.0), StartKind::skTimeOfDay);
    EXPECT_EQ(StartKindOf(1.0000001), StartKind::skDateTime);
    // A time of day built from 0:00:00.000 is 0: an offset, not midnight.
    EXPECT_EQ(StartKindOf(JoinSeconds(0, 0, 0, 0) / 86400), StartKind::skOffset);
}

TEST(FirstFireTime, ByKind) {
    // A DateTime is a day count whose fraction is the time of day.
    const DateTime run_start = 45444 + 7.0 / 24;  // 1 June 2024, 07:00
    // A negative start is seconds after the run start, so -3600 fires an hour later; a date-time
    // fires at itself.
    EXPECT_DOUBLE_EQ(FirstFireTime(-3600, run_start, run_start), 45444 + 8.0 / 24);
    // A time of day of 06:00 lies before a 07:00 run start: today, not tomorrow.
    EXPECT_DOUBLE_EQ(FirstFireTime(0.25, run_start, run_start), 45444.25);
    EXPECT_DOUBLE_EQ(FirstFireTime(45500.5, run_start, run_start), 45500.5);
}

TEST(SplitSeconds, TruncatesSecondsAndRoundsMillisecondsHalfToEven) {
    struct Case {
        double seconds;
        TimeParts expected;
    };
    // Seconds are truncated before the milliseconds are rounded, so 1.9996 gives 1 s and 1000 ms,
    // not 2 s. 62.5 ms rounds to 62 and 187.5 ms to 188, each to the even value.
    const std::vector<Case> cases = {
        {3723.5, {1, 2, 3, 500}},  {0.0625, {0, 0, 0, 62}},   {0.1875, {0, 0, 0, 188}},
        {100000, {27, 46, 40, 0}}, {1.9996, {0, 0, 1, 1000}}, {0, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitSeconds(c.seconds), c.expected) << c.seconds;
}

// Values read from a file: beyond the hours an int32 holds, infinite or not a number.
TEST(SplitSeconds, ClampsValuesTooLargeForItsFields) {
    constexpr std::int32_t kMaxHours = std::numeric_limits<std::int32_t>::max();
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    // Hours clamp to plus or minus INT32_MAX, NaN gives all zeros, and a value just under the
    // largest hour still splits normally.
    const std::vector<std::pair<double, TimeParts>> cases = {
        {1e300, {kMaxHours, 0, 0, 0}},
        {-1e300, {-kMaxHours, 0, 0, 0}},
        {kInfinity, {kMaxHours, 0, 0, 0}},
        {std::numeric_limits<double>::quiet_NaN(), {0, 0, 0, 0}},
        {kMaxHours * 3600.0 - 0.5, {kMaxHours - 1, 59, 59, 500}},
    };
    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ(SplitSeconds(seconds), expected) << seconds;
}

TEST(SplitTimeOfDay, AddsAQuarterMillisecondBeforeSplitting) {
    // Only the fraction of the day counts, so 1.0 is midnight. The added quarter millisecond lets
    // 7:00 built with JoinSeconds split back to exactly 7:00:00.000.
    EXPECT_EQ(SplitTimeOfDay(0.5), (TimeParts{12, 0, 0, 0}));
    EXPECT_EQ(SplitTimeOfDay(1.0), (TimeParts{0, 0, 0, 0}));
    EXPECT_EQ(SplitTimeOfDay(45444.25), (TimeParts{6, 0, 0, 0}));
    EXPECT_EQ(SplitTimeOfDay(JoinSeconds(7, 0, 0, 0) / 86400), (TimeParts{7, 0, 0, 0}));
}

TEST(JoinSeconds, BuildsStartsAndIntervals) {
    EXPECT_DOUBLE_EQ(JoinSeconds(1, 2, 3, 500), 3723.5);
    // A negative offset is made by negating the joined seconds.
    EXPECT_DOUBLE_EQ(-JoinSeconds(0, 0, 5, 250), -5.25);
}

}  // namespace
}  // namespace lexaro
