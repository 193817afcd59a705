/*
 * Wakes the Qt event loop's thread from any thread. Signal adds to an eventfd counter; the
 * QSocketNotifier sees the descriptor readable, the read resets the counter, and the handler runs,
 * once for any number of Signals made before it.
 */
#include "ui/CrossThreadWake.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace lexaro {

CrossThreadWake::CrossThreadWake(std::function<void()> handler) : handler_(std::move(handler)) {
    fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Without an eventfd there is no notifier, and Signal does nothing.
    if (fd_ < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        eventfd_t count;
        eventfd_read(fd_, &count);
        handler_();
    });
}

CrossThreadWake::~CrossThreadWake() {
    // The notifier goes before the descriptor is closed, so it never watches a closed one.
    notifier_.reset();
    if (fd_ >= 0) close(fd_);
}

void CrossThreadWake::Signal() {
    if (fd_ >= 0) eventfd_write(fd_, 1);
}

}  // namespace lexaro
