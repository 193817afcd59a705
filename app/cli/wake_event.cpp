/*
 * Wraps a nonblocking eventfd for a poll loop: Signal adds one to its counter, which makes the
 * descriptor readable.
 */
#include "app/cli/wake_event.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace lexaro::cli {

WakeEvent::WakeEvent() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent() {
    if (fd_ >= 0) close(fd_);
}

void WakeEvent::Signal() {
    const std::uint64_t one = 1;
    (void)!write(fd_, &one, sizeof one);
}

void WakeEvent::Clear() {
    // One read takes the whole count back to zero, however many Signals came before it.
    std::uint64_t count;
    (void)!read(fd_, &count, sizeof count);
}

}  // namespace lexaro::cli
