#pragma once

namespace lexaro {

// Best effort: while timing, 1 ns timer slack and a raised priority where permitted; back to
// the defaults when idle. Applies to the calling thread.
void EnterTimingPriority();
void LeaveTimingPriority();

// A hook that lets the caller's event loop turn while it waits for another thread (the window
// installs one; without it, waiting just sleeps).
using MessagePump = void (*)();
void SetMessagePump(MessagePump pump);
void ProcessMessages();
bool MessagePumpInstalled();

}  // namespace lexaro
