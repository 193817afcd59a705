#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "simulation/program_values.h"

namespace lexaro {

// One firing of a dry run.
struct SimulatedFiring {
    DateTime at;     // local date-time
    double seconds;  // since the run started, by the local clock, as a real run counts them
    int row;         // 0-based, in row order
    PatternWord pattern;
    RelayWord relays;  // after the pattern
};

enum class SimulationEnd {
    kFinished,          // the run ended by itself
    kSpanOver,          // the span was over before the run ended
    kNoEntries,         // the program has no entries
    kNothingScheduled,  // every entry lies before the start
    kNoProgress,        // it kept firing without its time moving on (see Simulate)
    kFiringLimit,       // it reached the most firings asked for
};

struct SimulationOptions {
    DateTime from = 0;  // local date-time of the start
    // Seconds to simulate; none: until the run ends, or one day when it cannot end by itself.
    std::optional<double> span_seconds;
    RelayWord initial_relays = 0;
    // Stop after this many firings, for a view that must stay quick whatever the program does.
    std::optional<std::size_t> most_firings;
    // Only the relays at the end matter: an entry firing again and again with no other entry
    // in between fires only the last time, with what all its firings together do (see
    // TlxProgram::SetSkipRepeatsBefore). Bounds the work however long the span is.
    bool only_the_end = false;
};

// Days on which a sun entry did not fire, the sun not reaching its event (local day counts).
struct DaysWithoutEvent {
    int row = 0;  // 0-based
    std::int64_t first_day = 0;
    std::int64_t last_day = 0;
    bool operator==(const DaysWithoutEvent&) const = default;
};

struct SimulationResult {
    SimulationEnd end = SimulationEnd::kNoEntries;
    DateTime from = 0;
    // The end of the span: from + the span, or the last firing of a run that ended by itself
    // or was stopped.
    DateTime until = 0;
    RelayWord final_relays = 0;
    std::size_t firings = 0;
    int no_progress_row = -1;  // the row that kept firing at one moment (kNoProgress)
    // Each run of such days that begins within the span, by row and then date.
    std::vector<DaysWithoutEvent> days_without_event;
};

inline constexpr double kDefaultSpanSeconds = 86400;

// True when a run of the program from that moment ends by itself: it does not loop, and no
// entry it schedules fires daily (a time of day still to come, a sun entry) or repeats without
// limit.
bool EndsByItself(const ProgramValues& program, DateTime from);

// Where a dry run with these options begins (the simulated clock may stand a little off the
// start given, having gone through UTC and back) and where its span ends.
struct DrySpan {
    DateTime from = 0;
    DateTime until = 0;
};
DrySpan DrySpanOf(const ProgramValues& program, const SimulationOptions& options);

// Runs the program through the scheduler and its timer on a simulated machine from
// options.from, calling on_firing (on the timer's thread) for every firing before the span's
// end. A program that fires again and again at one moment without its time moving on (a loop
// of entries all at the start, a repeat interval too short to change the clock's value) would
// never reach the end of any span; it is stopped once one moment has seen more firings than
// its entries could give.
SimulationResult Simulate(const ProgramValues& program, const SimulationOptions& options,
                          const std::function<void(const SimulatedFiring&)>& on_firing);

}  // namespace lexaro
