/*
 * TimelineBuilder records each firing as a mark and passes it to a RelayBarTracker, whose finished
 * bars go into timeline_.bars. Finish closes, at until, the relays still on.
 */
#include "timeline/timeline.h"

namespace lexaro {

TimelineBuilder::TimelineBuilder(DateTime from, RelayWord initial_relays)
    : bars_(from, initial_relays) {
    timeline_.from = from;
}

void TimelineBuilder::Add(const SimulatedFiring& firing) {
    timeline_.marks.push_back({firing.at, firing.row});
    bars_.Add(firing,
              [this](int relay, const TimelineBar& bar) { timeline_.bars[relay].push_back(bar); });
}

Timeline TimelineBuilder::Finish(DateTime until) {
    // Finish works on a copy, and the tracker's Finish is const, so Add and Finish may still be
    // called afterwards.
    Timeline timeline = timeline_;
    timeline.until = until;
    bars_.Finish(until, [&timeline](int relay, const TimelineBar& bar) {
        timeline.bars[relay].push_back(bar);
    });
    return timeline;
}

}  // namespace lexaro
