#include "simulation/catch_up.h"

#include <gtest/gtest.h>

#include <random>

#include "simulation/local_time_text.h"
#include "simulation/simulator.h"
#include "tests/support/time_zone.h"

namespace lexaro {
namespace {

constexpr double kHour = 1.0 / 24;

struct CatchUpCase {
    const char* name;
    const char* now;
    ProgramValues program;
    RelayWord relays;  // expected
    int last_row;      // -1: nothing to catch up
};

TEST(CatchUp, RestoresWhatTheTimesOfDayAndDatesGaveAcrossMidnight) {
    const EntryValues on1{18 * kHour, 0, 0, 0xFFFE0001};
    const EntryValues off1{23 * kHour, 0, 0, 0xFFFE0000};
    const EntryValues on2{22 * kHour, 0, 0, 0xFFFD0002};
    const EntryValues off2{1 * kHour, 0, 0, 0xFFFD0000};
    const EntryValues offset_on3{-5, 0, 0, 0xFFFB0004};
    const double christmas_eve = *ParseLocalDateTime("2026-12-20T12:00");
    const EntryValues dated_on8{christmas_eve, 0, 0, 0xFF7F0080};
    const CatchUpCase cases[] = {
        // 20:00: on since 18:00 today.
        {"Evening", "2026-12-24T20:00", {{on1, off1}}, 0x01, 0},
        // 00:30: relay 1 off since 23:00 yesterday (the last firing), relay 2 on since 22:00.
        {"AfterMidnight", "2026-12-25T00:30", {{on1, off1, on2, off2}}, 0x02, 1},
        {"AfterOne", "2026-12-25T01:30", {{on1, off1, on2, off2}}, 0x00, 3},
        // Offsets count from a start still to come; a date days ago still counts.
        {"OffsetsLeftOut", "2026-12-25T00:30", {{offset_on3}}, 0x00, -1},
        {"DateDaysAgo", "2026-12-25T00:30", {{offset_on3, dated_on8}}, 0x80, 1},
    };
    for (const CatchUpCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto state = CatchUp(c.program, *ParseLocalDateTime(c.now), 0);
        ASSERT_EQ(state.has_value(), c.last_row >= 0);
        if (!state) continue;
        EXPECT_EQ(state->relays, c.relays);
        EXPECT_EQ(state->last_row, c.last_row);
    }
}

TEST(CatchUp, AnEntryDueNowIsLeftToTheRun) {
    const ProgramValues program{{{18 * kHour, 0, 0, 0xFFFE0001}, {20 * kHour, 0, 0, 0}}};
    const auto state = CatchUp(program, *ParseLocalDateTime("2026-12-24T20:00"), 0);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->relays, 0x01);
    EXPECT_EQ(FormatLocalDateTime(state->last_at), "2026-12-24 18:00:00.000");
}

TEST(CatchUp, ARepeatEveryMillisecondSince1900EndsOnItsLastRepeatBeforeNow) {
    // About 4 x 10^12 repeats: passed over, not fired one by one.
    const ScopedTimeZone zone(kBerlin);
    const ProgramValues program{{{2, 0.001, 0, PatternToggleAll}}};
    const auto state = CatchUp(program, *ParseLocalDateTime("2026-12-24T20:00"), 0);
    ASSERT_TRUE(state);
    EXPECT_EQ(FormatLocalDateTime(state->last_at), "2026-12-24 19:59:59.999");
    // A whole number of seconds since the first toggle: an even number of toggles.
    EXPECT_EQ(state->relays, 0x00);
    EXPECT_EQ(state->last_row, 0);
}

// Passing over repeats must leave the relays, the last firing and its time exactly where
// firing every one of them does: programs of repeats, times of day and dates, with toggles
// and settings, some due at the same instants.
TEST(CatchUp, PassingOverRepeatsEndsWhereFiringThemAllDoes) {
    const ScopedTimeZone zone(kBerlin);
    std::mt19937 random(17);
    const DateTime from = *ParseLocalDateTime("2027-03-27T00:00");  // across the spring change
    const double intervals[] = {0, 7, 60, 900, 3600};
    const double starts[] = {0.25, 0.5, 0.75, 0.0625, from + 0.5, from + 1.09375, from + 0.75};
    std::size_t fired_all = 0, fired_passing_over = 0;
    for (int program_number = 0; program_number < 100; ++program_number) {
        ProgramValues program;
        const int entries = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < entries; ++i) {
            EntryValues e;
            e.start = starts[random() % std::size(starts)];
            e.interval = intervals[random() % std::size(intervals)];
            e.iterations = static_cast<std::int32_t>(random() % 3 == 0 ? 0 : random() % 50);
            e.pattern = static_cast<PatternWord>(random() & 0x00070007);
            program.entries.push_back(e);
        }
        SimulationOptions options;
        options.from = from;
        options.span_seconds = 2 * 86400.0;
        struct Last {
            int row = -1;
            DateTime at = 0;
        };
        auto dry_run = [&](bool only_the_end, Last& last) {
            options.only_the_end = only_the_end;
            return Simulate(program, options, [&](const SimulatedFiring& f) {
                last = {f.row, f.at};
            });
        };
        Last all, passed_over;
        const SimulationResult every = dry_run(false, all);
        const SimulationResult end = dry_run(true, passed_over);
        SCOPED_TRACE(program_number);
        EXPECT_EQ(end.final_relays, every.final_relays);
        EXPECT_EQ(passed_over.row, all.row);
        EXPECT_EQ(passed_over.at, all.at);
        fired_all += every.firings;
        fired_passing_over += end.firings;
    }
    EXPECT_LT(fired_passing_over * 10, fired_all) << "hardly anything was passed over";
}

}  // namespace
}  // namespace lexaro
