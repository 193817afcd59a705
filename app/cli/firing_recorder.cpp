#include "app/cli/firing_recorder.h"

namespace lexaro::cli {

void FiringRecorder::SetRunStart(Nanoseconds run_start) {
    run_start_ = run_start;
    started_.store(true);
    started_.notify_all();
}

void FiringRecorder::OnStep(PatternWord pattern) {
    RunEvent event;
    FiringReport& firing = event.firing;
    firing.pattern = pattern;
    firing.state = relays_.ApplyToRelays(pattern, &event.write_failed);
    started_.wait(false);
    // Elapsed time: a change of the wall clock or of daylight saving adds nothing.
    const ClockReading now = program_.Clock().Read();
    firing.seconds = SecondsFromNanoseconds(now.elapsed - run_start_);
    firing.wall = now.utc;
    firing.due = SecondsFromNanoseconds(program_.CurrentDueTime() - run_start_);
    firing.row = program_.CurrentIndex() + 1;
    events_.Push(event);
}

}  // namespace lexaro::cli
