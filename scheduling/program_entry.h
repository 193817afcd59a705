#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "scheduling/daily_firing.h"
#include "scheduling/pattern.h"
#include "scheduling/sun_time.h"
#include "scheduling/weekdays.h"

namespace lexaro {

// One state-change entry of a time program. It keeps its address for its whole life, so the
// time-ordered list can link entries directly.
struct ProgramEntry {
    // Written by the user interface at any time, read by the scheduler at its next use of them:
    // Pattern, Interval and Iterations at the entry's next firing, Start at the next pass.
    std::atomic<StartValue> Start{0};
    std::atomic<double> Interval{0};
    std::atomic<std::int32_t> Iterations{0};
    std::atomic<PatternWord> Pattern{PatternKeepAll};
    // The local weekdays a time of day (or a sun entry) fires on; kEveryDay for all of them.
    // Read at the entry's next firing, as Start.
    std::atomic<WeekdaySet> Days{kEveryDay};
    // A sun entry fires at the day's solar event shifted by the offset; Start then only holds
    // the time of day that readers of files without this extension fall back to.
    std::atomic<SunTime> Sun{SunTime{}};
    // The tokens of the entry's file line after the fifth that this version does not read (an
    // unknown key or a bad value), verbatim and in order: a save writes them back. Only the
    // thread that edits the rows touches them; the scheduler never does.
    std::vector<std::string> ExtraTokens;
    // Tie-break of Sort: EntryCount when the entry was appended; never renumbered.
    std::int32_t Ordinal = 0;
    // Reselect mark of the grid; the program never reads it.
    std::uint8_t Mark = 0;

    // Run state, written by the program under its lock; readable at any time.
    std::atomic<std::int32_t> Count{0};

    // The timing of the next firing, touched only under the program's lock. Instants count on
    // the clock's elapsed time. The n-th repeat of a series fires at SeriesStart + n x
    // SeriesInterval, never by adding the interval to the last fire time, so repeats keep
    // their rhythm to the nanosecond.
    Nanoseconds FireTime = 0;
    Nanoseconds SeriesStart = 0;
    Nanoseconds SeriesInterval = 0;
    std::int64_t SeriesRepeats = 0;
    // The local wall time (local nanoseconds) SeriesStart stands for, for a time of day or a
    // date: the next day's firing counts from it.
    Nanoseconds SeriesLocal = 0;
    // FireTime is a wall time still to come: after a step of the wall clock it is found again.
    bool WallDue = false;
    // The local day of the series' firing, for a time of day or a sun entry: the next day's
    // firing counts from it.
    std::int64_t SeriesDay = 0;
    // A sun entry's next day of firing, once looked for (NextDayKnown) during this day's.
    bool NextDayKnown = false;
    SunDay NextDay;
    // Firings passed over right before FireTime (see TlxProgram::SetSkipRepeatsBefore).
    std::int64_t Skipped = 0;

    // The time-ordered list and the entry's row; touched only under the program's lock.
    ProgramEntry* Next = nullptr;
    ProgramEntry* Prev = nullptr;
    std::int32_t Row = 0;
    bool Scheduled = false;  // linked into the time-ordered list
};

}  // namespace lexaro
