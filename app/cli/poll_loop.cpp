#include "app/cli/poll_loop.h"

#include <poll.h>

#include <cerrno>

namespace lexaro::cli {

void PollLoop::Watch(int fd, Handler on_readable) {
    watched_.push_back({fd, std::move(on_readable)});
}

void PollLoop::Quit(int status) {
    quit_ = true;
    status_ = status;
}

int PollLoop::Run() {
    std::vector<pollfd> fds;
    while (!quit_) {
        fds.clear();
        for (const Watched& w : watched_) fds.push_back({w.fd, POLLIN, 0});
        const int ready = poll(fds.data(), fds.size(), -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        for (std::size_t i = 0; i < fds.size() && !quit_; ++i)
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) watched_[i].on_readable();
    }
    return status_;
}

}  // namespace lexaro::cli
