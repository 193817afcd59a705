#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "scheduling/pattern.h"
#include "scheduling/sun_time.h"
#include "scheduling/weekdays.h"

namespace lexaro {

class TlxProgram;

// What a user sets of one entry.
struct EntryValues {
    StartValue start = 0;
    double interval = 0;
    std::int32_t iterations = 0;
    PatternWord pattern = PatternKeepAll;
    WeekdaySet days = kEveryDay;
    SunTime sun;
};

// A program's rows and loop setting, apart from any run: what a dry run starts from, taken
// from a loaded program without touching its run.
struct ProgramValues {
    std::vector<EntryValues> entries;  // in row order
    bool loop = false;
    std::optional<GeoLocation> location;
};

ProgramValues CopyProgram(const TlxProgram& program);
// Appends the entries to an empty program, keeping their rows, and sets its loop and location.
void FillProgram(TlxProgram& program, const ProgramValues& values);

}  // namespace lexaro
