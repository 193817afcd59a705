/*
 * Runs a single-threaded poll loop over registered descriptors. Each pass of Run rebuilds the poll
 * set from the registrations, skipping writable watches whose wanted() is false, waits with no
 * timeout, then calls the handlers of the descriptors that are ready. Quit only sets a flag, so
 * Run stops after the handler that called it and returns that status.
 */
#include "app/cli/poll_loop.h"

#include <poll.h>

#include <cerrno>

namespace lexaro::cli {

void PollLoop::Watch(int fd, Handler on_readable) {
    watched_.push_back({fd, POLLIN, {}, std::move(on_readable)});
}

void PollLoop::WatchWritable(int fd, std::function<bool()> wanted, Handler on_writable) {
    watched_.push_back({fd, POLLOUT, std::move(wanted), std::move(on_writable)});
}

void PollLoop::Quit(int status) {
    quit_ = true;
    status_ = status;
}

int PollLoop::Run() {
    std::vector<pollfd> fds;
    std::vector<const Watched*> polled;
    while (!quit_) {
        fds.clear();
        polled.clear();
        for (const Watched& w : watched_) {
            // wanted is asked again on every pass, so a writable watch joins the poll set only
            // while it has something to write.
            if (w.wanted && !w.wanted()) continue;
            fds.push_back({w.fd, w.events, 0});
            // polled points into watched_ and lines up with fds index for index, so watched_ must
            // not grow while a pass is under way.
            polled.push_back(&w);
        }
        const int ready = poll(fds.data(), fds.size(), -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        // POLLHUP and POLLERR also count as ready, so a closed peer still reaches its handler.
        // Once Quit is called, the rest of this pass's ready handlers are skipped.
        for (std::size_t i = 0; i < fds.size() && !quit_; ++i)
            if (fds[i].revents & (fds[i].events | POLLHUP | POLLERR)) polled[i]->handler();
    }
    return status_;
}

}  // namespace lexaro::cli
