/*
 * Maps the end of a dry run and the kinds of its warnings to the names written in JSON; an end not
 * listed is named "nothing to run", and a kind not listed is named "conflict".
 */
#include "app/cli/dry_run_names.h"

namespace lexaro::cli {

const char* EndReason(SimulationEnd end) {
    switch (end) {
        case SimulationEnd::kFinished:
            return "finished";
        case SimulationEnd::kSpanOver:
            return "span over";
        case SimulationEnd::kNoProgress:
            return "no progress";
        // Unlike the end names inside simulate, this table has a name of its own for kFiringLimit.
        case SimulationEnd::kFiringLimit:
            return "firing limit";
        default:
            return "nothing to run";
    }
}

const char* WarningKind(ProgramWarning::Kind kind) {
    switch (kind) {
        case ProgramWarning::Kind::kNeverFires:
            return "never fires";
        case ProgramWarning::Kind::kLeftOn:
            return "left on";
        case ProgramWarning::Kind::kNoSolarEvent:
            return "no solar event";
        default:
            return "conflict";
    }
}

}  // namespace lexaro::cli
