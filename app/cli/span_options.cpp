/*
 * Reads the --from and --for options of the commands that dry-run a program, with now as the
 * default start, and refuses a span outside the dates a program can hold.
 */
#include "app/cli/span_options.h"

#include "simulation/local_time_text.h"

namespace lexaro::cli {
namespace {

constexpr DateTime kFirstDay = 0;  // 1899-12-30

}  // namespace

bool ReadSpanOptions(const ParsedArguments& parsed, SpanOptions& span, std::string& error) {
    // Now is taken first, so --from overrides it only when it is given.
    span.from = SystemLocalClock().Now();
    if (const auto value = parsed.Value("--from")) {
        const auto from = ParseLocalDateTime(*value);
        if (!from) {
            error =
                "--from: '" + *value + "' is not a local date and time such as 2026-12-24T18:00";
            return false;
        }
        span.from = *from;
    }
    if (const auto value = parsed.Value("--for")) {
        // ParseDuration gives no value for text it cannot read.
        span.span_seconds = ParseDuration(*value);
        if (!span.span_seconds) {
            error = "--for: '" + *value + "' is not a duration such as 90, 500ms, 10m, 2h30m or 1d";
            return false;
        }
    }
    // The dates a program can hold, and so its dry runs: 1899-12-30 to 9999-12-31.
    if (span.from < kFirstDay) {
        error = "--from: a dry run can start on 1899-12-30 at the earliest";
        return false;
    }
    // DateTime counts days, so seconds are divided by 86400: 172800 seconds adds 2.0; a span
    // ending exactly on kFirstDayBeyondDates passes.
    if (span.span_seconds && span.from + *span.span_seconds / 86400.0 > kFirstDayBeyondDates) {
        error = "--for: the span runs past 9999-12-31, the last date a program can hold";
        return false;
    }
    return true;
}

}  // namespace lexaro::cli
