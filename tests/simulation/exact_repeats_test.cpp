// Repeats keep their rhythm: the n-th repeat lies exactly n intervals after the first firing,
// however many repeats and whatever the date; and dry runs reach every date a program holds.
#include <gtest/gtest.h>

#include "simulation/local_time_text.h"
#include "simulation/simulator.h"
#include "tests/support/time_zone.h"

namespace lexaro {
namespace {

struct Tally {
    std::size_t firings = 0;
    std::size_t off_the_beat = 0;  // firings not at a whole multiple of the interval
    double last_seconds = -1;
    DateTime last_at = 0;
};

Tally DryRunRepeat(const char* from, double interval, int iterations, std::optional<double> span) {
    SimulationOptions options;
    options.from = *ParseLocalDateTime(from);
    options.span_seconds = span;
    const ProgramValues program{{{0, interval, iterations, PatternToggleAll}}};
    Tally tally;
    const auto interval_ns = NanosecondsFromSeconds(interval);
    Simulate(program, options, [&](const SimulatedFiring& f) {
        // The seconds as a real run prints them: the firing's count times the interval.
        const Nanoseconds expected = Nanoseconds(tally.firings) * interval_ns;
        if (f.seconds != SecondsFromNanoseconds(expected)) ++tally.off_the_beat;
        ++tally.firings;
        tally.last_seconds = f.seconds;
        tally.last_at = f.at;
    });
    return tally;
}

TEST(ExactRepeats, ASecondRepeatedAHundredThousandTimesEndsAtExactlyAHundredThousandSeconds) {
    const ScopedTimeZone zone("UTC0");
    const Tally t = DryRunRepeat("2027-01-10T00:00", 1, 100000, std::nullopt);
    EXPECT_EQ(t.firings, 100001u);
    EXPECT_EQ(t.off_the_beat, 0u);
    EXPECT_EQ(t.last_seconds, 100000.0);
    EXPECT_EQ(FormatLocalDateTime(t.last_at), "2027-01-11 03:46:40.000");
}

TEST(ExactRepeats, AMillisecondRepeatFiresExactlyAsOftenAsAnHourHolds) {
    const ScopedTimeZone zone("UTC0");
    const Tally t = DryRunRepeat("2027-01-10T00:00", 0.001, 0, 3600.0);
    EXPECT_EQ(t.firings, 3600000u);
    EXPECT_EQ(t.off_the_beat, 0u);
    EXPECT_EQ(t.last_seconds, 3599.999);
}

TEST(ExactRepeats, AMinuteRepeatStaysOnTheMinuteForAYearAcrossDaylightSaving) {
    // Elapsed minutes: daylight saving moves the wall clock, not the rhythm.
    const ScopedTimeZone zone(kBerlin);
    const Tally t = DryRunRepeat("2027-01-01T00:00", 60, 0, 365 * 86400.0);
    EXPECT_EQ(t.firings, 525600u);
    EXPECT_EQ(t.off_the_beat, 0u);
    EXPECT_EQ(t.last_seconds, 525599 * 60.0);
    EXPECT_EQ(FormatLocalDateTime(t.last_at), "2027-12-31 23:59:00.000");
}

TEST(ExactRepeats, RepeatsAreExactFarFromToday) {
    // Beyond 2262, where 64-bit nanoseconds since 1970 end, and before 1970.
    const ScopedTimeZone zone("UTC0");
    for (const char* from : {"1900-01-01T00:00", "2300-06-01T12:00", "9999-12-30T00:00"}) {
        SCOPED_TRACE(from);
        const Tally t = DryRunRepeat(from, 0.25, 1000, std::nullopt);
        EXPECT_EQ(t.firings, 1001u);
        EXPECT_EQ(t.off_the_beat, 0u);
        EXPECT_EQ(t.last_seconds, 250.0);
    }
}

// Every date a program can hold, 1899-12-30 to 9999-12-31, is reached by a dry run, and a
// dry run ends at the end of its span whether or not anything fires on the way.
TEST(DryRunDates, EntriesFireOnTheirDatesFrom1899To9999) {
    const ScopedTimeZone zone(kBerlin);
    struct Case {
        const char* from;
        const char* date;
        double seconds;  // after the start
    };
    const Case cases[] = {
        {"1899-12-30T00:00", "1899-12-31T12:00", 129600},
        {"2266-04-03T12:00", "2266-04-04T12:00", 86400},
        {"2283-04-21T00:00", "2283-04-21T06:00", 21600},
        {"9999-12-30T00:00", "9999-12-31T12:00", 129600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        SimulationOptions options;
        options.from = *ParseLocalDateTime(c.from);
        const ProgramValues program{{{*ParseLocalDateTime(c.date), 0, 0, PatternAllOn}}};
        std::vector<SimulatedFiring> firings;
        const SimulationResult r =
            Simulate(program, options, [&](const SimulatedFiring& f) { firings.push_back(f); });
        EXPECT_EQ(r.end, SimulationEnd::kFinished);
        ASSERT_EQ(firings.size(), 1u);
        EXPECT_EQ(FormatLocalDateTime(firings[0].at),
                  FormatLocalDateTime(*ParseLocalDateTime(c.date)));
        EXPECT_EQ(firings[0].seconds, c.seconds);
    }
}

TEST(DryRunDates, ADryRunEndsAtItsSpansEndWhenNothingFires) {
    const ScopedTimeZone zone("UTC0");
    const ProgramValues programs[] = {
        {{{*ParseLocalDateTime("2300-01-01T00:00"), 0, 0, PatternAllOn}}},  // far after the span
        {{{-1, 1e300, 0, PatternToggleAll}}},  // its repeat would come in 10^292 years
        // With an entry after 9999, which never fires, and one beyond the span.
        {{{2958466.5, 0, 0, PatternAllOn}, {-2 * 86400.0, 0, 0, PatternAllOn}}},
    };
    for (const ProgramValues& program : programs) {
        SimulationOptions options;
        options.from = *ParseLocalDateTime("2026-12-24T18:00");
        options.span_seconds = 86400;
        const SimulationResult r = Simulate(program, options, [](const SimulatedFiring&) {});
        EXPECT_EQ(r.end, SimulationEnd::kSpanOver);
        EXPECT_LE(r.firings, 1u);
        EXPECT_EQ(FormatLocalDateTime(r.until), "2026-12-25 18:00:00.000");
    }
}

}  // namespace
}  // namespace lexaro
