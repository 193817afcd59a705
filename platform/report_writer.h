#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <thread>

#include "platform/system_call_error.h"

namespace lexaro {

// Writes reports to one open descriptor on a thread of its own. A hidraw write waits in the kernel
// for the USB transfer, O_NONBLOCK or not, up to the USB time-out of seconds; here the caller
// waits only as long as it chooses and may give the write up, as an overlapped write is cancelled.
//
// One report at a time is in the kernel. A report handed over while another is there waits in a
// single slot, and a newer one takes the slot's place: once the hung write returns, only the
// latest report follows it, never a stale one after a newer one.
class ReportWriter {
  public:
    enum class Outcome { kWritten, kFailed, kPending };
    struct Status {
        Outcome outcome = Outcome::kPending;
        SystemCallError error;  // kFailed: why; kPending: why it is not written yet, if known
    };

    // Takes the descriptor over. The thread starts with the first report.
    explicit ReportWriter(int fd);
    // Lets the descriptor go at once: a report waiting in the slot is dropped. A write in the
    // kernel is left to its thread, which closes the descriptor when the write returns (at the
    // latest with the process); the caller never waits for it.
    ~ReportWriter();
    ReportWriter(const ReportWriter&) = delete;
    ReportWriter& operator=(const ReportWriter&) = delete;

    int Fd() const;

    // Hands a report over; returns its ticket. The same bytes as the write still in the kernel
    // (a retry after a give-up) join that write instead of going in twice. Fails at once when no
    // thread can be started.
    std::uint64_t Submit(std::span<const std::uint8_t> report);
    // Waits up to timeout_ms for the write of ticket to end.
    Status Wait(std::uint64_t ticket, int timeout_ms);
    // Gives the write of ticket up: taken out of the slot if it is still there; in the kernel it
    // cannot be stopped, but it is tried no more once the node refuses it (EAGAIN).
    void GiveUp(std::uint64_t ticket);

  private:
    struct Shared;
    static void Run(std::shared_ptr<Shared> shared);
    bool StartThread();

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace lexaro
