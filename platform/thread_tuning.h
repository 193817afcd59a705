#pragma once

namespace lexaro {

// Best effort: while timing, 1 ns timer slack and a raised priority where permitted; back to
// the defaults when idle. Applies to the calling thread.
void EnterTimingPriority();
void LeaveTimingPriority();

}  // namespace lexaro
