#include "app/cli/span_options.h"

#include "simulation/local_time_text.h"

namespace lexaro::cli {

bool ReadSpanOptions(const ParsedArguments& parsed, SpanOptions& span, std::string& error) {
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
        span.span_seconds = ParseDuration(*value);
        if (!span.span_seconds) {
            error = "--for: '" + *value + "' is not a duration such as 90, 500ms, 10m, 2h30m or 1d";
            return false;
        }
    }
    return true;
}

}  // namespace lexaro::cli
