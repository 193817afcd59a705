#pragma once

namespace lexaro::cli {

// A readable file descriptor that another thread can signal, for a poll loop (an eventfd).
class WakeEvent {
  public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    bool Ok() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    // Makes the descriptor readable; safe from any thread.
    void Signal();
    // Makes it unreadable again.
    void Clear();

  private:
    int fd_ = -1;
};

}  // namespace lexaro::cli
