/*
 * Blocks SIGINT, SIGTERM and SIGHUP in the calling thread; StopSignals also hands them out through
 * a signalfd that a poll loop reads with Take. Both restore the earlier mask when destroyed.
 */
#include "app/cli/stop_signals.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace lexaro::cli {
namespace {

sigset_t StopSet() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGHUP);
    return stop;
}

}  // namespace

StopSignalsBlocked::StopSignalsBlocked() {
    const sigset_t stop = StopSet();
    pthread_sigmask(SIG_BLOCK, &stop, &previous_mask_);
}

StopSignalsBlocked::~StopSignalsBlocked() {
    pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

StopSignals::StopSignals() {
    const sigset_t stop = StopSet();
    // When blocking fails, fd_ stays -1, so Ok reports false.
    if (pthread_sigmask(SIG_BLOCK, &stop, &previous_mask_) != 0) return;
    // Non-blocking, so that Take answers 0 instead of waiting when nothing is pending.
    fd_ = signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK);
}

StopSignals::~StopSignals() {
    if (fd_ >= 0) close(fd_);
    pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

int StopSignals::Take() {
    signalfd_siginfo info{};
    ssize_t n;
    do {
        n = read(fd_, &info, sizeof info);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
}

}  // namespace lexaro::cli
