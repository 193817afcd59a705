/*
 * Runs the catch-up dry run over a copy of the program's values, from the clock's current time and
 * the relays' present state. It then applies the resulting relay word and reports it on stderr.
 */
#include "app/cli/catch_up_relays.h"

#include "app/cli/cli_output.h"
#include "app/cli/commands.h"
#include "app/cli/run_report.h"
#include "scheduling/tTProg.h"
#include "simulation/catch_up.h"
#include "simulation/local_time_text.h"
#include "simulation/program_values.h"

namespace lexaro::cli {

std::optional<CaughtUpRelays> CatchUpRelays(const TlxProgram& program, CliRelays& relays) {
    const auto state = CatchUp(CopyProgram(program), program.Clock().Now(), relays.RelayState());
    if (!state) return std::nullopt;
    // A pattern without keep bits sets every relay to its bit.
    relays.ApplyToRelays(state->relays);
    // last_row counts from 0, so the reported row is one higher: last_row 1 is reported as row 2.
    CaughtUpRelays caught{state->relays, state->last_row + 1, FormatLocalDateTime(state->last_at)};
    PrintError("caught up: relays " + RelaysText(caught.relays) + " as row " +
               std::to_string(caught.row) + " left them at " + caught.at);
    return caught;
}

}  // namespace lexaro::cli
