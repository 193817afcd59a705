/*
 * Routes the stop signals through a pipe. WriteSignalByte writes each signal's number as a byte,
 * and the notifier's slot on the event loop reads the bytes and calls the handler. The destructor
 * undoes the setup in reverse.
 */
#include "ui/StopSignalNotifier.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace lexaro {

namespace {

std::atomic<int> signal_write_fd{-1};
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void WriteSignalByte(int signal) {
    // write may set errno, which the interrupted code may be reading.
    const int saved_errno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    const int fd = signal_write_fd.load();
    if (fd >= 0) [[maybe_unused]]
        const ssize_t n = write(fd, &byte, 1);
    errno = saved_errno;
}

}  // namespace

StopSignalNotifier::StopSignalNotifier(std::function<void(int)> handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {
    int fds[2];
    // Non-blocking: a full pipe drops the byte instead of stalling the handler, and the read loop
    // ends once the pipe is empty. On failure nothing is installed and Ok is false.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    read_fd_ = fds[0];
    signal_write_fd.store(fds[1]);
    struct sigaction action {};
    action.sa_handler = &WriteSignalByte;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kStopSignals) sigaction(signal, &action, nullptr);
    notifier_ = std::make_unique<QSocketNotifier>(read_fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char byte;
        while (read(read_fd_, &byte, 1) == 1) {
            if (handler_) handler_(byte);
        }
    });
}

StopSignalNotifier::~StopSignalNotifier() {
    if (read_fd_ < 0) return;
    for (const int signal : kStopSignals) std::signal(signal, SIG_DFL);
    const int write_fd = signal_write_fd.exchange(-1);
    notifier_.reset();
    close(read_fd_);
    if (write_fd >= 0) close(write_fd);
}

}  // namespace lexaro
