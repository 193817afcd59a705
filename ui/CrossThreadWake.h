#pragma once

#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace lexaro {

// Wakes the UI thread from any thread: an eventfd watched by the UI thread's event loop. The
// hand-over is a write and a read of one descriptor, which ThreadSanitizer sees (Qt's own event
// queue is invisible to it), and the waking thread allocates nothing.
class CrossThreadWake {
  public:
    // Calls handler on the creating thread's event loop after one or more Signal()s.
    explicit CrossThreadWake(std::function<void()> handler);
    ~CrossThreadWake();
    CrossThreadWake(const CrossThreadWake&) = delete;
    CrossThreadWake& operator=(const CrossThreadWake&) = delete;
    // Safe from any thread.
    void Signal();

  private:
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> handler_;
};

}  // namespace lexaro
