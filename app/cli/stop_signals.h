#pragma once

#include <csignal>

namespace lexaro::cli {

// SIGINT, SIGTERM and SIGHUP (the terminal or the session went) as a readable file descriptor, for
// a poll loop. The signals are blocked in the creating thread and so in every thread it starts
// afterwards: create this before any other thread, or a signal may go to a thread that would end
// the process at once.
class StopSignals {
  public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // False when the signals could not be watched (errno set).
    bool Ok() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    // The number of a signal that has arrived, or 0 when none is pending.
    int Take();

  private:
    sigset_t previous_mask_{};
    int fd_ = -1;
};

// Blocks the stop signals in the calling thread while it lives, so that a thread started
// meanwhile never takes them; the previous mask comes back at the end.
class StopSignalsBlocked {
  public:
    StopSignalsBlocked();
    ~StopSignalsBlocked();
    StopSignalsBlocked(const StopSignalsBlocked&) = delete;
    StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

  private:
    sigset_t previous_mask_{};
};

}  // namespace lexaro::cli
