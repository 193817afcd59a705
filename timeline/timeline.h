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

// Turns the firings of a dry run, one by one, into the relays' on-periods, handing each to
// on_bar(relay_index, bar) once it is over.
class RelayBarTracker {
  public:
    RelayBarTracker(DateTime from, RelayWord initial_relays) : relays_(initial_relays) {
        on_since_.fill(from);
    }

    template <typename OnBar>
    void Add(const SimulatedFiring& firing, OnBar&& on_bar) {
        const RelayWord changed = relays_ ^ firing.relays;
        for (int i = 0; i < kRelayCount; ++i) {
            if (!(changed >> i & 1)) continue;
            if (firing.relays >> i & 1)
                on_since_[i] = firing.at;
            else
                on_bar(i, TimelineBar{on_since_[i], firing.at});
        }
        relays_ = firing.relays;
    }

    // Relays still on stay on until the end of the span.
    template <typename OnBar>
    void Finish(DateTime until, OnBar&& on_bar) const {
        for (int i = 0; i < kRelayCount; ++i)
            if (relays_ >> i & 1) on_bar(i, TimelineBar{on_since_[i], until});
    }

  private:
    RelayWord relays_;
    std::array<DateTime, kRelayCount> on_since_{};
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
    RelayBarTracker bars_;
};

}  // namespace lexaro
