#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace lexaro {

// The board's WriteBusy flag made a real lock: one holder at a time, and a waiter wakes as soon
// as the holder lets go. A waiter can give up after a bounded wait. Meets BasicLockable, for
// lock_guard.
class WriteBusyLock {
  public:
    // Takes the lock if it is free or becomes free within limit.
    bool TryAcquireFor(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        if (!freed_.wait_for(lock, limit, [this] { return !busy_; })) return false;
        busy_ = true;
        return true;
    }

    void lock() {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [this] { return !busy_; });
        busy_ = true;
    }

    void unlock() {
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
        }
        freed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable freed_;
    bool busy_ = false;
};

}  // namespace lexaro
