/*
 * Queues report lines and writes them to a descriptor without ever blocking on the reader. The
 * constructor picks how to write: a socket gets send with MSG_DONTWAIT. A pipe, FIFO or terminal
 * gets a freshly opened non-blocking descriptor, or, failing that, O_NONBLOCK set on the given one
 * and undone by the destructor; anything else gets plain write. Add fills a bounded queue, and
 * WriteAvailable packs queued lines into blocks and writes as much as the reader takes. Flush
 * repeats that with poll until the queue is empty, a deadline passes or a give-up descriptor
 * becomes readable.
 */
#include "app/cli/report_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace lexaro::cli {
namespace {

// A block holds up to this many bytes of lines, so a reader that catches up gets them in few
// writes.
constexpr std::size_t kBlockBytes = 64 * 1024;

}  // namespace

ReportOutput::ReportOutput(int fd) : fd_(fd) {
    struct stat info {};
    // If the descriptor cannot be examined, it is written as it is, in plain write mode.
    if (fstat(fd, &info) != 0) return;
    if (S_ISSOCK(info.st_mode)) {
        mode_ = Mode::kSend;
        return;
    }
    // Regular files and other devices keep their blocking descriptor.
    if (!S_ISFIFO(info.st_mode) && !isatty(fd)) return;
    // A descriptor of our own: O_NONBLOCK belongs to the open file, which standard error (2>&1)
    // and the shell may share.
    const std::string own = "/proc/self/fd/" + std::to_string(fd);
    // Opening the /proc path gives a new open file description, so O_NONBLOCK here does not reach
    // the original. O_CLOEXEC keeps it from child processes, and O_NOCTTY keeps a terminal from
    // becoming the controlling one.
    const int reopened = open(own.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (reopened >= 0) {
        fd_ = reopened;
        own_fd_ = true;
        return;
    }
    // Without the /proc path, the shared descriptor itself is made non-blocking and its old flags
    // are kept for the destructor.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) restore_flags_ = flags;
}

ReportOutput::~ReportOutput() {
    if (own_fd_) close(fd_);
    // At most one of these two applies, because an own descriptor never has flags to restore.
    if (restore_flags_ >= 0) fcntl(fd_, F_SETFL, restore_flags_);
}

void ReportOutput::Add(std::string line) {
    // At the limit the oldest waiting line goes and is counted, while the block already being
    // written is left alone. With 2048 lines waiting, a new line drops the first one and dropped_
    // becomes 1.
    if (waiting_.size() >= kMaxWaitingLines) {
        waiting_.pop_front();
        ++dropped_;
    }
    waiting_.push_back(std::move(line));
}

std::uint64_t ReportOutput::LinesLost() const {
    // lost_ counts drops that were already announced, dropped_ counts those not yet announced, and
    // the waiting lines have not begun. The unwritten rest of the current block is not counted.
    return lost_ + dropped_ + waiting_.size();
}

long ReportOutput::WriteOnce() {
    const char* data = current_.data() + offset_;
    const std::size_t size = current_.size() - offset_;
    for (;;) {
        // A socket is given MSG_DONTWAIT because its descriptor stays blocking. The other kinds
        // rely on O_NONBLOCK, except files, which never hold a writer.
        const ssize_t n =
            mode_ == Mode::kSend ? send(fd_, data, size, MSG_DONTWAIT) : write(fd_, data, size);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        // A full reader is not an error: 0 means try again once the descriptor is writable.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        // Any other error is kept, and from then on WriteAvailable writes nothing.
        error_ = errno;
        return -1;
    }
}

bool ReportOutput::WriteAvailable() {
    if (error_) return false;
    for (;;) {
        if (offset_ == current_.size()) {
            // The next block: first the count of the lines that gave way, where they were.
            current_.clear();
            offset_ = 0;
            // The dropped-lines notice opens the block, ahead of the lines after the gap, and uses
            // the report's own wording when one was set.
            if (dropped_ > 0) {
                current_ = dropped_line_ ? dropped_line_(dropped_)
                                         : std::to_string(dropped_) + " lines dropped\n";
                lost_ += dropped_;
                dropped_ = 0;
            }
            // Whole lines are packed up to 64 KiB. With three waiting lines of 30 KiB each, two go
            // into this block and the third waits for the next one.
            while (!waiting_.empty() && current_.size() + waiting_.front().size() <= kBlockBytes) {
                current_ += waiting_.front();
                waiting_.pop_front();
            }
            // A single line longer than a block.
            if (current_.empty() && !waiting_.empty()) {
                current_ = std::move(waiting_.front());
                waiting_.pop_front();
            }
            if (current_.empty()) return true;
        }
        const long n = WriteOnce();
        if (n < 0) return false;
        if (n == 0) return true;  // the reader is full
        // A partial write resumes from offset_ on the next pass or call.
        offset_ += static_cast<std::size_t>(n);
    }
}

bool ReportOutput::Flush(int timeout_ms, int give_up_fd) {
    using Clock = std::chrono::steady_clock;
    // The deadline is computed even when there is no limit, but it is read only when timeout_ms is
    // not negative.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Pending()) {
        if (!WriteAvailable()) return false;
        if (!Pending()) break;
        int wait_ms = -1;
        if (timeout_ms >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // Time is up, so this returns true with lines still pending.
            if (left.count() <= 0) return true;
            wait_ms = static_cast<int>(left.count());
        }
        pollfd fds[2] = {{fd_, POLLOUT, 0}, {give_up_fd, POLLIN, 0}};
        // The give-up descriptor is polled only when one was given. An interrupted poll simply
        // loops back and writes again.
        const int ready = poll(fds, give_up_fd >= 0 ? 2 : 1, wait_ms);
        if (ready < 0 && errno != EINTR) {
            error_ = errno;
            return false;
        }
        // A readable give-up descriptor ends the wait and leaves the rest pending.
        if (give_up_fd >= 0 && (fds[1].revents & POLLIN)) return true;
    }
    return true;
}

}  // namespace lexaro::cli
