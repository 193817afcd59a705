#include "simulation/catch_up.h"

#include <gtest/gtest.h>

#include "simulation/local_time_text.h"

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

}  // namespace
}  // namespace lexaro
