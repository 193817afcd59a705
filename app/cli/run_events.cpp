/*
 * Passes events from the timer thread to the main thread through a fixed ring guarded by a mutex.
 * Push overwrites the oldest event when the ring is full and signals the wake event only when the
 * ring was empty. TakeAll empties the ring in one locked step and hands back the drop count.
 */
#include "app/cli/run_events.h"

namespace lexaro::cli {

void RunEventQueue::Push(const RunEvent& event) {
    bool was_empty;
    {
        std::lock_guard lock(mutex_);
        was_empty = count_ == 0;
        // A full ring loses its oldest event. With first_ at 5 and count_ at 1024, first_ becomes
        // 6 and the new event lands at (6 + 1023) % 1024 = 5, the slot just freed.
        if (count_ == kCapacity) {
            first_ = (first_ + 1) % kCapacity;
            --count_;
            ++dropped_;
        }
        ring_[(first_ + count_) % kCapacity] = event;
        ++count_;
    }
    // The reader takes everything once woken, so one wake-up per batch is enough.
    if (was_empty) wake_.Signal();
}

std::uint64_t RunEventQueue::TakeAll(std::vector<RunEvent>& into) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < count_; ++i) into.push_back(ring_[(first_ + i) % kCapacity]);
    // With the ring empty, any start index works, so 0 is used.
    first_ = 0;
    count_ = 0;
    // The drop count is reset on each call, so each loss is reported only once.
    const std::uint64_t dropped = dropped_;
    dropped_ = 0;
    return dropped;
}

}  // namespace lexaro::cli
