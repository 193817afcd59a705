#pragma once

namespace lexaro {

// Installs the event pump that the engine calls while the UI thread waits for the timer thread
// (a stop, the relay output's lock): posted events are delivered and sockets served, user input
// is held back so manual changes keep their order. Removed again on destruction.
class ScopedQtMessagePump {
  public:
    ScopedQtMessagePump();
    ~ScopedQtMessagePump();
    ScopedQtMessagePump(const ScopedQtMessagePump&) = delete;
    ScopedQtMessagePump& operator=(const ScopedQtMessagePump&) = delete;
};

}  // namespace lexaro
