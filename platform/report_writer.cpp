#include "platform/report_writer.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace lexaro {
namespace {

// How long the thread waits before trying a refused (EAGAIN) report again.
constexpr int kRefusedRetryMs = 10;

}  // namespace

struct ReportWriter::Shared {
    explicit Shared(int descriptor) : fd(descriptor) {}
    // The last owner closes the descriptor: the caller's side, or the thread once a write it was
    // left with has returned. Never earlier, so its number cannot be taken by another file while
    // the thread may still write to it.
    ~Shared() {
        if (fd >= 0) close(fd);
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    const int fd;
    std::mutex mutex;
    std::condition_variable changed;
    // Everything below is guarded by mutex.
    bool closing = false;
    std::uint64_t last_ticket = 0;
    // The slot: the report handed over and not yet in the kernel (ticket 0: empty).
    std::uint64_t queued = 0;
    std::vector<std::uint8_t> queued_bytes;
    // The write in the kernel (ticket 0: none).
    std::uint64_t writing = 0;
    std::vector<std::uint8_t> writing_bytes;
    bool writing_given_up = false;
    SystemCallError writing_error;  // why it is not done yet, when the node said so
    // The last write that ended.
    std::uint64_t ended = 0;
    SystemCallError ended_error;
};

namespace {

// One report into the node. A report goes whole or not at all: a part of it would reach the board
// as a report of its own, so a short write counts as failed. A node that refuses the report for
// now (EAGAIN) is tried again until the report is given up or a newer one waits.
template <typename KeepTrying>
SystemCallError WriteWhole(int fd, std::span<const std::uint8_t> report, KeepTrying keep_trying) {
    for (;;) {
        const ssize_t n = write(fd, report.data(), report.size());
        if (n == static_cast<ssize_t>(report.size())) return {};
        if (n >= 0) return {"write", EIO};
        if (errno == EINTR) continue;
        const SystemCallError error = LastSystemCallError("write");
        if (error.error != EAGAIN || !keep_trying(error)) return error;
        // A hidraw node always looks writable, so waiting for POLLOUT would spin.
        poll(nullptr, 0, kRefusedRetryMs);
    }
}

}  // namespace

ReportWriter::ReportWriter(int fd) : shared_(std::make_shared<Shared>(fd)) {}

ReportWriter::~ReportWriter() {
    bool in_kernel = false;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->closing = true;
        shared_->queued = 0;
        in_kernel = shared_->writing != 0;
    }
    shared_->changed.notify_all();
    if (!thread_.joinable()) return;
    // An idle thread sees closing at once; one held in the kernel is not waited for.
    if (in_kernel) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

int ReportWriter::Fd() const {
    return shared_->fd;
}

void ReportWriter::Run(std::shared_ptr<Shared> shared) {
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->changed.wait(lock, [&] { return shared->closing || shared->queued != 0; });
        if (shared->closing) return;
        const std::uint64_t ticket = std::exchange(shared->queued, 0);
        shared->writing = ticket;
        shared->writing_bytes = std::move(shared->queued_bytes);
        shared->writing_given_up = false;
        shared->writing_error = {};
        const std::vector<std::uint8_t> report = shared->writing_bytes;
        lock.unlock();

        const SystemCallError error =
            WriteWhole(shared->fd, report, [&](const SystemCallError& refused) {
                std::lock_guard relock(shared->mutex);
                shared->writing_error = refused;
                return !shared->writing_given_up && !shared->closing && shared->queued == 0;
            });

        lock.lock();
        shared->writing = 0;
        shared->ended = ticket;
        shared->ended_error = error;
        shared->changed.notify_all();
    }
}

bool ReportWriter::StartThread() {
    // The thread only writes: it takes no signal (it inherits this mask), so a stop signal always
    // reaches a thread that watches for it.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
        thread_ = std::thread(Run, shared_);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return true;
    } catch (const std::system_error& failure) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        std::lock_guard lock(shared_->mutex);
        shared_->ended = std::exchange(shared_->queued, 0);
        shared_->ended_error = {"pthread_create", failure.code().value()};
        return false;
    }
}

std::uint64_t ReportWriter::Submit(std::span<const std::uint8_t> report) {
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->writing != 0 && shared_->queued == 0 &&
            std::equal(report.begin(), report.end(), shared_->writing_bytes.begin(),
                       shared_->writing_bytes.end())) {
            shared_->writing_given_up = false;
            return shared_->writing;
        }
        ticket = ++shared_->last_ticket;
        shared_->queued = ticket;
        shared_->queued_bytes.assign(report.begin(), report.end());
    }
    if (!thread_.joinable() && !StartThread()) return ticket;
    shared_->changed.notify_all();
    return ticket;
}

ReportWriter::Status ReportWriter::Wait(std::uint64_t ticket, int timeout_ms) {
    std::unique_lock lock(shared_->mutex);
    const bool ended = shared_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                                 [&] { return shared_->ended >= ticket; });
    if (!ended) {
        return {Outcome::kPending,
                shared_->writing == ticket ? shared_->writing_error : SystemCallError{}};
    }
    // A report replaced in the slot by a newer one counts as written once that one is.
    if (shared_->ended == ticket && shared_->ended_error)
        return {Outcome::kFailed, shared_->ended_error};
    return {Outcome::kWritten, {}};
}

void ReportWriter::GiveUp(std::uint64_t ticket) {
    std::lock_guard lock(shared_->mutex);
    if (shared_->queued == ticket) {
        shared_->queued = 0;
        shared_->queued_bytes.clear();
    } else if (shared_->writing == ticket) {
        shared_->writing_given_up = true;
    }
}

}  // namespace lexaro
