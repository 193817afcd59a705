/*
 * Copies what a user sets of each row, in row order, together with the loop flag and location,
 * from a loaded TlxProgram into plain ProgramValues and back; Days and Sun are read through
 * load().
 */
#include "simulation/program_values.h"

#include "scheduling/tTProg.h"

namespace lexaro {

ProgramValues CopyProgram(const TlxProgram& program) {
    ProgramValues values;
    values.loop = program.Loop();
    values.location = program.Location();
    const int count = program.EntryCount();
    values.entries.reserve(static_cast<std::size_t>(count));
    for (int row = 0; row < count; ++row) {
        const ProgramEntry& e = program.Entry(row);
        values.entries.push_back(
            {e.Start, e.Interval, e.Iterations, e.Pattern, e.Days.load(), e.Sun.load()});
    }
    return values;
}

// Rows are appended in the order of values.entries, so row i of values lands in row i only when
// the program starts empty.
void FillProgram(TlxProgram& program, const ProgramValues& values) {
    for (const EntryValues& v : values.entries) {
        ProgramEntry& e = program.Append();
        e.Start = v.start;
        e.Interval = v.interval;
        e.Iterations = v.iterations;
        e.Pattern = v.pattern;
        e.Days = v.days;
        e.Sun = v.sun;
    }
    program.SetLoop(values.loop);
    program.SetLocation(values.location);
}

}  // namespace lexaro
