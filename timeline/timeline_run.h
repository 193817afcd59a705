#pragma once

#include <string>
#include <vector>

#include "simulation/simulator.h"
#include "simulation/warnings.h"
#include "timeline/timeline.h"
#include "timeline/timeline_scene.h"

namespace lexaro {

// A dry run as a picture sees it: how it ended, what the relays did, and what it warns of.
struct TimelineRun {
    SimulationResult result;
    Timeline timeline;
    std::vector<ProgramWarning> warnings;
};

// Dry-runs the program and builds its timeline in one pass. A run that ended by itself is
// drawn a little beyond its last firing, so that its final state can be seen.
TimelineRun DryRunTimeline(const ProgramValues& program, const SimulationOptions& options);

// A dry run drawn at once: how it ended, the end of the span drawn, and the drawing.
struct TimelinePicture {
    SimulationResult result;
    DateTime until = 0;
    TimelineScene scene;
};

// Dry-runs the program and lays out its picture, titled after name, over the given width as
// the firings come: what it keeps does not grow with their number. The drawing is the one
// LayoutTimeline makes of DryRunTimeline's timeline over the whole span. A run that ends
// before its span is over is run a second time, once its end (and so the scale) is known.
TimelinePicture DryRunPicture(const ProgramValues& program, const SimulationOptions& options,
                              const std::string& name, double width);

// "name: 2026-12-24 18:00:00.000 to 2026-12-25 18:00:00.000 (1 d)", or within one day
// "name: 2026-12-24 18:00:00.000 to 18:05:00.000 (5 min)"
std::string TimelineTitle(const std::string& name, DateTime from, DateTime until);

}  // namespace lexaro
