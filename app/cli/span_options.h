#pragma once

#include <optional>
#include <string>

#include "app/cli/cli_options.h"
#include "simulation/program_values.h"

namespace lexaro::cli {

// --from and --for of the commands that dry-run a program.
struct SpanOptions {
    DateTime from = 0;
    std::optional<double> span_seconds;
};

// Reads --from (default: now) and --for; false with a message in error when one cannot be read.
bool ReadSpanOptions(const ParsedArguments& parsed, SpanOptions& span, std::string& error);

// The help text of --from and --for.
#define LEXARO_SPAN_OPTIONS_HELP                                                                 \
    "  --from DATETIME    where the run starts, in local time: 2026-12-24T18:00, with seconds\n" \
    "                     and milliseconds if wanted (18:00:05.250); default: now. A dry run\n"  \
    "                     lies within 1899-12-30 and 9999-12-31, the dates a program holds\n"    \
    "  --for DURATION     how long: 90 (seconds), 500ms, 1.5s, 10m, 2h30m, 1d, 2w; default:\n"   \
    "                     until the run ends, or one day when it loops or never ends (an\n"      \
    "                     entry at a time of day still to come, or one repeating for ever)\n"

}  // namespace lexaro::cli
