#include "simulation/catch_up.h"

#include <cmath>
#include <vector>

#include "simulation/simulator.h"

namespace lexaro {

std::optional<CaughtUpState> CatchUp(const ProgramValues& program, DateTime now, RelayWord relays) {
    // Yesterday's midnight, so that every time of day gets a whole day before today.
    DateTime from = std::floor(now) - 1;
    ProgramValues timed;
    timed.location = program.location;
    std::vector<int> rows;  // the program's row of each timed entry
    for (std::size_t row = 0; row < program.entries.size(); ++row) {
        const EntryValues& e = program.entries[row];
        // A sun entry fires at each day's event, whatever its start holds.
        const StartKind kind = e.sun.IsSet() ? StartKind::skTimeOfDay : StartKindOf(e.start);
        if (kind == StartKind::skOffset) continue;
        if (kind == StartKind::skDateTime && e.start < from) from = std::floor(e.start);
        timed.entries.push_back(e);
        rows.push_back(static_cast<int>(row));
    }
    if (timed.entries.empty() || !(now > from)) return std::nullopt;

    SimulationOptions options;
    options.from = from;
    // Counted in nanoseconds of wall time, so that an entry due exactly now is left to the run.
    options.span_seconds = SecondsFromNanoseconds(UtcFromLocal(LocalNanosecondsFromDateTime(now)) -
                                                  UtcFromLocal(LocalNanosecondsFromDateTime(from)));
    options.initial_relays = relays;
    // Only the state by now counts: a repeat since 1900 every millisecond costs two firings.
    options.only_the_end = true;
    std::optional<CaughtUpState> state;
    Simulate(timed, options, [&](const SimulatedFiring& f) {
        state = CaughtUpState{f.relays, rows[static_cast<std::size_t>(f.row)], f.at};
    });
    return state;
}

}  // namespace lexaro
