#include "simulation/simulator.h"

#include <gtest/gtest.h>

#include <vector>

#include "simulation/local_time_text.h"
#include "simulation/warnings.h"

namespace lexaro {
namespace {

std::vector<SimulatedFiring> DryRun(const ProgramValues& program, const char* from,
                                    std::optional<double> span,
                                    SimulationResult* result = nullptr) {
    std::vector<SimulatedFiring> firings;
    SimulationOptions options;
    options.from = *ParseLocalDateTime(from);
    options.span_seconds = span;
    const SimulationResult r =
        Simulate(program, options, [&](const SimulatedFiring& f) { firings.push_back(f); });
    if (result) *result = r;
    return firings;
}

TEST(Simulator, ADailyEntryRunsOneDayByDefaultAndAYearWhenAsked) {
    const ProgramValues daily{{{0.75, 0, 0, PatternToggleAll}}};
    SimulationResult result;
    EXPECT_EQ(DryRun(daily, "2026-12-24T12:00", std::nullopt, &result).size(), 1u);
    EXPECT_EQ(result.end, SimulationEnd::kSpanOver);
    const auto year = DryRun(daily, "2026-01-01T00:00", 365 * 86400.0, &result);
    ASSERT_EQ(year.size(), 365u);
    EXPECT_EQ(FormatLocalDateTime(year.back().at), "2026-12-31 18:00:00.000");
    EXPECT_EQ(result.final_relays, 0x00FF * (365 % 2));
}

TEST(Simulator, AProgramThatEndsRunsToItsEnd) {
    // A date a week ahead: no day-long cut-off for a run that ends by itself.
    const double in_a_week = *ParseLocalDateTime("2026-12-31T18:00");
    const ProgramValues program{{{-2, 0, 0, PatternAllOn}, {in_a_week, 0, 0, PatternAllOff}}};
    SimulationResult result;
    const auto firings = DryRun(program, "2026-12-24T18:00", std::nullopt, &result);
    ASSERT_EQ(firings.size(), 2u);
    EXPECT_EQ(result.end, SimulationEnd::kFinished);
    EXPECT_DOUBLE_EQ(firings[1].seconds, 7 * 86400.0);
    EXPECT_EQ(result.until, firings[1].at);
}

TEST(Simulator, StopsWhenTimeNoLongerMoves) {
    // A tenth of a nanosecond is below what the clock counts: the repeat never moves it on.
    const ProgramValues program{{{0, 1e-10, 0, PatternToggleAll}}};
    SimulationResult result;
    const auto firings = DryRun(program, "2026-12-24T18:00", 60.0, &result);
    EXPECT_EQ(result.end, SimulationEnd::kNoProgress);
    EXPECT_EQ(result.no_progress_row, 0);
    EXPECT_EQ(firings.size(), 4u);
}

TEST(Simulator, StopsAtTheMostFiringsAskedFor) {
    // Every second for ever: the span would hold a day of firings.
    const ProgramValues program{{{0, 1, 0, PatternToggleAll}}};
    SimulationOptions options;
    options.from = *ParseLocalDateTime("2026-12-24T18:00");
    options.most_firings = 10;
    std::vector<SimulatedFiring> firings;
    const SimulationResult result =
        Simulate(program, options, [&](const SimulatedFiring& f) { firings.push_back(f); });
    EXPECT_EQ(result.end, SimulationEnd::kFiringLimit);
    ASSERT_EQ(firings.size(), 10u);
    EXPECT_EQ(result.firings, 10u);
    EXPECT_EQ(result.until, firings.back().at);
    EXPECT_EQ(FormatLocalDateTime(result.until), "2026-12-24 18:00:09.000");
}

TEST(Simulator, ARunStoppedOnItsTimerThreadIsOverBeforeSimulateReturns) {
    // The only firing lies beyond the span: the timer thread stops the run as it fires, and
    // then ends it as finished. Simulate must not return (and drop what the run's handlers
    // use) before that thread is through; the address sanitizer sees it when it does.
    const ProgramValues program{{{-10, 0, 0, PatternAllOn}}};
    for (int i = 0; i < 200; ++i) {
        SimulationResult result;
        EXPECT_TRUE(DryRun(program, "2026-12-24T18:00", 1.0, &result).empty());
        ASSERT_EQ(result.end, SimulationEnd::kSpanOver);
    }
}

TEST(Warnings, ConflictsAreCountedOncePerMomentAndPair) {
    // Two daily entries at 18:00: one switches relay 1 on, one inverts relays 1 and 2.
    const ProgramValues program{{{0.75, 0, 0, 0xFFFE0001}, {0.75, 0, 0, 0xFFFF0003}}};
    SimulationResult result;
    WarningCheck check(program);
    SimulationOptions options;
    options.from = *ParseLocalDateTime("2026-12-24T12:00");
    options.span_seconds = 3 * 86400.0;
    result = Simulate(program, options, [&](const SimulatedFiring& f) { check.Add(f); });
    const auto warnings = check.Warnings(result);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].kind, ProgramWarning::Kind::kConflict);
    EXPECT_EQ(warnings[0].relays, 0x01);
    EXPECT_EQ(warnings[0].text,
              "rows 1 and 2 fire together at 2026-12-24 18:00:00.000 (and 2 more times) with "
              "conflicting actions on relay 1: the row order decides");
}

std::vector<ProgramWarning> ConflictsOf(const ProgramValues& program, double span_seconds) {
    WarningCheck check(program);
    SimulationOptions options;
    options.from = *ParseLocalDateTime("2026-12-24T12:00");
    options.span_seconds = span_seconds;
    const SimulationResult result =
        Simulate(program, options, [&](const SimulatedFiring& f) { check.Add(f); });
    std::vector<ProgramWarning> conflicts;
    for (const ProgramWarning& w : check.Warnings(result))
        if (w.kind == ProgramWarning::Kind::kConflict) conflicts.push_back(w);
    return conflicts;
}

TEST(Warnings, RowsInConflictOnARelayAtOneMomentMakeOneWarning) {
    // At 1 s rows 1 and 2 switch relay 1 on and row 3 off; row 4 inverts relay 2 alone.
    // Many rows at one moment name a few of them and count the rest.
    ProgramValues program{{{-1, 0, 0, 0xFFFE0001},
                           {-1, 0, 0, 0xFFFE0001},
                           {-1, 0, 0, 0xFFFE0000},
                           {-1, 0, 0, 0xFFFF0002}}};
    auto warnings = ConflictsOf(program, 60);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rows, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(warnings[0].text,
              "rows 1, 2 and 3 fire together at 2026-12-24 12:00:01.000 with conflicting "
              "actions on relay 1: the row order decides");

    program.entries.clear();
    for (int i = 0; i < 1000; ++i)
        program.entries.push_back({-1, 0, 0, i % 2 ? PatternAllOff : PatternAllOn});
    warnings = ConflictsOf(program, 60);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rows.size(), 1000u);
    EXPECT_EQ(warnings[0].relays, 0xFF);
    EXPECT_EQ(warnings[0].text,
              "rows 1, 2, 3, 4, 5, 6, 7, 8 and 992 more fire together at 2026-12-24 "
              "12:00:01.000 with conflicting actions on relays 1, 2, 3, 4, 5, 6, 7 and 8: the "
              "row order decides");
}

TEST(Warnings, ManyConflictsAreListedUpToABoundAndCounted) {
    // 25 pairs of rows, each pair in conflict on relay 1 at a second of its own.
    ProgramValues program;
    for (int i = 0; i < 25; ++i) {
        program.entries.push_back({-(i + 1.0), 0, 0, 0xFFFE0001});
        program.entries.push_back({-(i + 1.0), 0, 0, 0xFFFE0000});
    }
    const auto warnings = ConflictsOf(program, 60);
    ASSERT_EQ(warnings.size(), WarningCheck::kMostConflictWarnings + 1);
    EXPECT_EQ(warnings[0].rows, (std::vector<int>{0, 1}));
    EXPECT_EQ(warnings.back().kind, ProgramWarning::Kind::kConflict);
    EXPECT_TRUE(warnings.back().rows.empty());
    EXPECT_EQ(warnings.back().text,
              "and 5 more sets of rows fire together with conflicting actions on relay 1 (not "
              "listed)");
}

TEST(Warnings, ConflictingRelaysAreThoseWhoseOrderMatters) {
    EXPECT_EQ(ConflictingRelays(PatternAllOn, PatternAllOff), 0xFF);
    EXPECT_EQ(ConflictingRelays(PatternToggleAll, PatternToggleAll), 0);
    EXPECT_EQ(ConflictingRelays(PatternKeepAll, PatternAllOff), 0);
    EXPECT_EQ(ConflictingRelays(0xFFFE0001, 0xFFFE0001), 0);
    EXPECT_EQ(ConflictingRelays(0xFFFE0001, 0xFFFF0001), 0x01);
    EXPECT_EQ(RelayList(0x85), "1, 3 and 8");
}

}  // namespace
}  // namespace lexaro
