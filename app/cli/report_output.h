#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

namespace lexaro::cli {

// Standard output as a run writes its report: lines wait in a bounded queue and go out as fast
// as the reader takes them, and no call ever waits for the reader. A pipe, a FIFO or a terminal
// is written through a descriptor of its own in non-blocking mode (so the flags of the
// descriptor that the shell and standard error may share are left alone), a socket with
// MSG_DONTWAIT; files and devices never hold a writer.
//
// When the reader falls behind by more than kMaxWaitingLines, the oldest lines not yet begun
// give way, and the next line written says how many did.
class ReportOutput {
  public:
    static constexpr std::size_t kMaxWaitingLines = 2048;
    // The line (with its line end) that says how many lines gave way.
    using DroppedLine = std::function<std::string(std::uint64_t count)>;

    explicit ReportOutput(int fd = 1);
    ~ReportOutput();
    ReportOutput(const ReportOutput&) = delete;
    ReportOutput& operator=(const ReportOutput&) = delete;

    void SetDroppedLine(DroppedLine dropped_line) { dropped_line_ = std::move(dropped_line); }
    // A whole line, with its line end.
    void Add(std::string line);
    // Lines that gave way before they were made (the caller's own queue overflowed).
    void CountDropped(std::uint64_t count) { dropped_ += count; }

    // The descriptor to wait on for POLLOUT while Pending().
    int Fd() const { return fd_; }
    bool Pending() const { return offset_ < current_.size() || dropped_ > 0 || !waiting_.empty(); }
    // Writes what the reader takes now. False when a write failed (Error() holds errno).
    bool WriteAvailable();
    // Writes everything waiting, waiting for the reader for at most timeout_ms (-1: no limit)
    // and never after give_up_fd (-1: none) has become readable. False when a write failed;
    // true also when it gave up (Pending() then stays true).
    bool Flush(int timeout_ms, int give_up_fd);
    int Error() const { return error_; }
    // Lines that never went out (given way, or waiting when the run ended).
    std::uint64_t LinesLost() const;

  private:
    enum class Mode { kWrite, kSend };
    // One write of the current block; the bytes written, 0 when the reader is full, -1 on error.
    long WriteOnce();

    DroppedLine dropped_line_;
    int fd_;
    bool own_fd_ = false;
    int restore_flags_ = -1;  // the flags to give fd 1 back, when they had to be changed
    Mode mode_ = Mode::kWrite;
    std::string current_;  // the block being written
    std::size_t offset_ = 0;
    std::deque<std::string> waiting_;
    std::uint64_t dropped_ = 0;
    std::uint64_t lost_ = 0;
    int error_ = 0;
};

}  // namespace lexaro::cli
