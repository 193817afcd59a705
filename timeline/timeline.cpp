#include "timeline/timeline.h"

namespace lexaro {

TimelineBuilder::TimelineBuilder(DateTime from, RelayWord initial_relays)
    : relays_(initial_relays) {
    timeline_.from = from;
    on_since_.fill(from);
}

void TimelineBuilder::Add(const SimulatedFiring& firing) {
    timeline_.marks.push_back({firing.at, firing.row});
    const RelayWord changed = relays_ ^ firing.relays;
    for (int i = 0; i < kRelayCount; ++i) {
        if (!(changed >> i & 1)) continue;
        if (firing.relays >> i & 1)
            on_since_[i] = firing.at;
        else
            timeline_.bars[i].push_back({on_since_[i], firing.at});
    }
    relays_ = firing.relays;
}

Timeline TimelineBuilder::Finish(DateTime until) {
    Timeline timeline = timeline_;
    timeline.until = until;
    for (int i = 0; i < kRelayCount; ++i)
        if (relays_ >> i & 1) timeline.bars[i].push_back({on_since_[i], until});
    return timeline;
}

}  // namespace lexaro
