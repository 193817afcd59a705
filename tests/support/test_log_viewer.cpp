/*
 * Plays the viewer side of the debug channel inside the test process. The constructor creates a
 * shared block under a per-viewer name, fills its header from the options, publishes the name in
 * LEXARO_DMSGLOG_NAME and, when listening, starts Serve on a socket named after the window id.
 * Serve counts post and send notifications and, as the options say, empties the block, shrinks it
 * or just answers. TakeOut and the Used accessors touch the header's Used field only atomically,
 * and taken messages collect under mutex_.
 */
#include "tests/support/test_log_viewer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "diagnostics/dmsglog_block.h"

namespace lexaro::test {
namespace {

// Numbers the viewers of this process so that each gets a block name of its own.
std::atomic<int> viewer_count{0};

}  // namespace

// Each NUL ends a message, a last message without one is kept, and empty input gives none:
// "a\0\0b" gives "a", "", "b", while "a\0b\0" gives only "a" and "b".
std::vector<std::string> SplitMessages(const std::string& bytes) {
    std::vector<std::string> messages;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\0', start);
        if (end == std::string::npos) end = bytes.size();
        messages.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return messages;
}

TestLogViewer::TestLogViewer(const Options& options)
    : options_(options),
      name_("/lexaro-test-log-" + std::to_string(getpid()) + "-" +
            std::to_string(viewer_count.fetch_add(1))) {
    block_ = SharedMemory::Create(name_, options_.block_size);
    if (!block_.IsMapped()) throw std::runtime_error(block_.Error().Text());
    auto& header = *reinterpret_cast<LogBlockHeader*>(block_.Data());
    // The window id: unique per viewer, so parallel tests never share a socket.
    const auto window = static_cast<std::uint32_t>(getpid()) * 64u +
                        static_cast<std::uint32_t>(viewer_count.load());
    header.Window = window;
    header.BufferSize = options_.buffer_size;
    header.Used = options_.used;
    header.Magic = options_.magic;
    if (options_.listen) {
        socket_ = DatagramSocket::Bound(ViewerSocketName(window));
        if (!socket_.IsOpen()) throw std::runtime_error(socket_.Error().Text());
        thread_ = std::thread([this] { Serve(); });
    }
    // Set last, once the block and the socket are ready, so a program that looks up the name finds
    // a complete viewer.
    setenv("LEXARO_DMSGLOG_NAME", name_.c_str(), 1);
}

TestLogViewer::~TestLogViewer() {
    // The thread stops first so that Serve no longer uses the socket or the block while they are
    // torn down.
    StopListening();
    unsetenv("LEXARO_DMSGLOG_NAME");
    SharedMemory::Remove(name_);
}

void TestLogViewer::StopListening() {
    stop_.store(true);
    // Serve looks at stop_ after each Receive returns, so the join waits for at most one receive.
    if (thread_.joinable()) thread_.join();
}

// As anyone who can open the block may do while a writer has it mapped.
void TestLogViewer::ShrinkBlock() {
    const int fd = shm_open(name_.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return;
    (void)!ftruncate(fd, 0);
    close(fd);
}

void TestLogViewer::Serve() {
    while (!stop_.load()) {
        const auto request = socket_.Receive(20);
        // Nothing arrived or the datagram is empty: go back and check stop_.
        if (!request || request->data.empty()) continue;
        if (request->data[0] == kNotifyPost) {
            ++posts_;
            if (options_.take_out_on_post) TakeOut();
        } else if (request->data[0] == kNotifySend) {
            ++sends_;
            // kAnswerWithoutRoom passes all three checks and only replies.
            if (options_.on_send == OnSend::kNoAnswer) continue;
            if (options_.on_send == OnSend::kMakeRoom) TakeOut();
            if (options_.on_send == OnSend::kShrinkBlock) ShrinkBlock();
            socket_.Reply(*request, std::string_view(&kNotifyAnswer, 1));
        }
    }
}

void TestLogViewer::TakeOut() {
    auto& header = *reinterpret_cast<LogBlockHeader*>(block_.Data());
    const char* area = reinterpret_cast<const char*>(block_.Data() + kLogHeaderSize);
    std::string taken;
    std::int32_t copied = 0;
    for (;;) {
        std::int32_t used = AtomicField(header.Used).load();
        // Used fell below what was already copied, so it was reset elsewhere; stop without
        // touching it.
        if (used < copied) break;
        taken.append(area + copied, static_cast<std::size_t>(used - copied));
        // Example: Used is 10 and bytes 0 to 10 are copied; the writer raises it to 16, so the
        // exchange fails; the next pass copies bytes 10 to 16 and sets Used from 16 to 0.
        copied = used;
        // On failure the writer appended meanwhile: copy what it added, then try again.
        if (AtomicField(header.Used).compare_exchange_strong(used, 0)) break;
    }
    std::lock_guard lock(mutex_);
    for (auto& m : SplitMessages(taken)) messages_.push_back(std::move(m));
}

std::vector<std::string> TestLogViewer::Messages() {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<std::string> TestLogViewer::MessagesInBlock() {
    const std::int32_t used = Used();
    // A negative Used, or one reaching past the mapped block, gives no messages instead of reading
    // outside the block.
    if (used < 0 || static_cast<std::size_t>(used) + kLogHeaderSize > block_.Size()) return {};
    const char* area = reinterpret_cast<const char*>(block_.Data() + kLogHeaderSize);
    return SplitMessages(std::string(area, static_cast<std::size_t>(used)));
}

std::int32_t TestLogViewer::Used() const {
    auto& header = *reinterpret_cast<LogBlockHeader*>(block_.Data());
    return AtomicField(header.Used).load();
}

void TestLogViewer::SetUsed(std::int32_t used) {
    auto& header = *reinterpret_cast<LogBlockHeader*>(block_.Data());
    AtomicField(header.Used).store(used);
}

}  // namespace lexaro::test
