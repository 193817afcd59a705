#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/shared_memory.h"
#include "platform/unix_datagram.h"

namespace lexaro::test {

// A debug-channel viewer inside the test process, with a block name of its own (installed through
// LEXARO_DMSGLOG_NAME while it lives) and a header the test chooses.
class TestLogViewer {
  public:
    enum class OnSend {
        kMakeRoom,           // take the messages out, then answer
        kAnswerWithoutRoom,  // answer, leave Used as it is
        kNoAnswer,           // never answer
        kShrinkBlock,        // shrink the block to nothing, then answer
    };
    struct Options {
        std::uint32_t magic = 0x09414703;
        std::int32_t buffer_size = 16368;
        std::int32_t used = 0;
        OnSend on_send = OnSend::kMakeRoom;
        bool take_out_on_post = false;  // false: posted messages stay in the block to be looked at
        bool listen = true;             // false: the block exists, no socket answers
        std::size_t block_size = 0x4000;
    };

    TestLogViewer() : TestLogViewer(Options{}) {}
    explicit TestLogViewer(const Options& options);
    ~TestLogViewer();

    // Every message taken out so far, in order.
    std::vector<std::string> Messages();
    // The messages still in the block (0 to Used - 1).
    std::vector<std::string> MessagesInBlock();
    // Takes the messages out of the block, as the viewer does on a notification. Only one thread
    // may take out at a time: call it from the test once the viewer has stopped listening.
    void TakeOut();
    // Stops answering notifications. After kShrinkBlock only this and the destructor may be
    // called: the block's pages are gone.
    void StopListening();
    std::int32_t Used() const;
    void SetUsed(std::int32_t used);
    int Posts() const { return posts_.load(); }
    int Sends() const { return sends_.load(); }
    const std::string& BlockName() const { return name_; }

  private:
    void Serve();
    void ShrinkBlock();

    Options options_;
    std::string name_;
    SharedMemory block_;
    DatagramSocket socket_;
    std::mutex mutex_;
    std::vector<std::string> messages_;
    std::atomic<int> posts_{0};
    std::atomic<int> sends_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Splits a run of zero-terminated messages.
std::vector<std::string> SplitMessages(const std::string& bytes);

}  // namespace lexaro::test
