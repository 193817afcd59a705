#pragma once

#include "simulation/simulator.h"
#include "simulation/warnings.h"

namespace lexaro::cli {

// The names of a dry run's end and of its warnings' kinds, as the JSON of simulate and of
// serve's /api/simulate give them.
const char* EndReason(SimulationEnd end);
const char* WarningKind(ProgramWarning::Kind kind);

}  // namespace lexaro::cli
