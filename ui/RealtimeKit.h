#pragma once

namespace lexaro {

// The desktop's RealtimeKit, asked over the system bus to put the timer thread in the
// real-time class when a run starts and the process may not do so itself (no RLIMIT_RTPRIO,
// no CAP_SYS_NICE). Installs the request into the thread tuning when the system bus is there;
// call on the UI thread once the application exists.
void InstallRealtimeKitForTiming();

}  // namespace lexaro
