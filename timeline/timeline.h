#pragma once

#include <array>
#include <vector>

#include "simulation/simulator.h"

namespace lexaro {

// A relay on from one moment until another (local date-times).
struct TimelineBar {
    DateTime from;
    DateTime until;
};

// A firing, for the marks above the lanes.
struct TimelineMark {
    DateTime at;
    int row;  // 0-based
};

// What the relays did over a span: per relay its on-periods in time order, and every firing.
struct Timeline {
    DateTime from = 0;
    DateTime until = 0;
    std::array<std::vector<TimelineBar>, kRelayCount> bars;
    std::vector<TimelineMark> marks;
};

// Builds a timeline from the firings of a dry run, one by one.
class TimelineBuilder {
  public:
    TimelineBuilder(DateTime from, RelayWord initial_relays);
    void Add(const SimulatedFiring& firing);
    // Relays still on stay on until the end of the span.
    Timeline Finish(DateTime until);

  private:
    Timeline timeline_;
    RelayWord relays_;
    std::array<DateTime, kRelayCount> on_since_{};
};

}  // namespace lexaro
