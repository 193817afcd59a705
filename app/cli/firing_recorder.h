#pragma once

#include <atomic>

#include "app/cli/cli_output.h"
#include "app/cli/run_events.h"
#include "scheduling/tTProg.h"

namespace lexaro::cli {

// The program's OnStep in a run: applies the pattern to the relays and queues a plain record
// of the firing for the main thread, which reports it. The seconds count from the pass's
// RunStart, which the main thread hands over once StartRun has returned; a firing that comes
// before waits for it.
class FiringRecorder {
  public:
    FiringRecorder(const TlxProgram& program, CliRelays& relays, RunEventQueue& events)
        : program_(program), relays_(relays), events_(events) {}

    // Before StartRun: firings wait for the new run's start.
    void Hold() { started_.store(false); }
    void SetRunStart(Nanoseconds run_start);

    // OnStep, on the timer thread (or on the caller's thread for a Step); CurrentIndex already
    // names the fired row.
    void OnStep(PatternWord pattern);

  private:
    const TlxProgram& program_;
    CliRelays& relays_;
    RunEventQueue& events_;
    Nanoseconds run_start_ = 0;  // published by started_
    std::atomic<bool> started_{false};
};

}  // namespace lexaro::cli
