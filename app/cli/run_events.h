#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "app/cli/run_report.h"
#include "app/cli/wake_event.h"

namespace lexaro::cli {

// What the timer thread hands the main thread: one firing, and whether the output took it.
struct RunEvent {
    FiringReport firing;
    bool write_failed = false;  // the output did not take the new state
};

// The timer thread's road to the main thread: a ring of a fixed number of plain events. Push
// never waits for the reader and never allocates: when the ring is full the oldest event gives
// way and is counted. The main thread is woken through a WakeEvent when the ring stops being
// empty, and takes everything at once.
class RunEventQueue {
  public:
    static constexpr std::size_t kCapacity = 1024;

    explicit RunEventQueue(WakeEvent& wake) : wake_(wake) {}

    // On the timer thread.
    void Push(const RunEvent& event);
    // On the main thread: appends the events waiting, oldest first, to into, and returns how
    // many gave way since the last call.
    std::uint64_t TakeAll(std::vector<RunEvent>& into);

  private:
    WakeEvent& wake_;
    std::mutex mutex_;
    std::array<RunEvent, kCapacity> ring_{};
    std::size_t first_ = 0;  // the oldest event waiting
    std::size_t count_ = 0;
    std::uint64_t dropped_ = 0;
};

}  // namespace lexaro::cli
