#pragma once

// The Qt side of the engine's seams: how the timer thread's view updates, error boxes, waits,
// hot-plug messages and stop signals reach the window on the user-interface thread. One class
// to a file; this header brings them all.

#include "ui/CrossThreadWake.h"
#include "ui/DeviceChangeNotifier.h"
#include "ui/QtNotifier.h"
#include "ui/QtRelayViews.h"
#include "ui/ScopedQtMessagePump.h"
#include "ui/StopSignalNotifier.h"
