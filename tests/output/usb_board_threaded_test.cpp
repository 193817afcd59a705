// Writes from a timer thread against writes and probes from the UI thread, on the fake board.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "output/usb_board.h"
#include "tests/support/fake_hidraw_tree.h"

namespace lexaro {
namespace {

using test::FakeHidrawTree;

TEST(UsbBoardThreaded, TimerAndUiThreadReportsNeverInterleave) {
    FakeHidrawTree tree;
    tree.AddBoard(0);
    UsbBoard board;
    board.ConnectBoard();
    ASSERT_TRUE(board.Connected());
    std::atomic<int> failed_writes{0};

    constexpr int kTimerWrites = 400;
    constexpr int kUiRounds = 200;
    std::atomic<bool> go{false};
    std::thread timer([&] {
        while (!go.load()) std::this_thread::yield();
        // Values below 0x80, apart from the UI thread's 0xAA.
        for (int i = 0; i < kTimerWrites; ++i)
            if (board.WriteRelays(static_cast<std::uint8_t>(i % 0x80))) ++failed_writes;
    });
    go.store(true);
    int probes_ok = 0;
    for (int i = 0; i < kUiRounds; ++i) {
        if (board.WriteRelays(0xAA)) ++failed_writes;
        probes_ok += board.ProbeBoard() ? 1 : 0;
    }
    timer.join();

    EXPECT_EQ(probes_ok, kUiRounds);
    EXPECT_EQ(failed_writes, 0);
    // Every 9-byte slice is one whole report: connect, probe, or an output report whose two relay
    // bytes agree. The timer thread's reports come in its own order.
    const auto content = tree.NodeContent(0);
    ASSERT_EQ(content.size(), 9u * (1 + kTimerWrites + 2 * kUiRounds));
    int outputs = 0, probes = 0, next_timer_value = 0;
    for (std::size_t at = 9; at < content.size(); at += 9) {
        const std::uint8_t* r = &content[at];
        ASSERT_EQ(r[0], 0x00);
        ASSERT_EQ(r[7], 0xFF);
        ASSERT_EQ(r[8], 0xFF);
        ASSERT_EQ(r[4] | r[5] | r[6], 0);
        if (r[1] == 0x08) {
            ++probes;
            continue;
        }
        ASSERT_EQ(r[1], 0x00);
        ASSERT_EQ(r[2], r[3]);
        ++outputs;
        if (r[2] != 0xAA) {
            ASSERT_EQ(r[2], next_timer_value % 0x80);
            ++next_timer_value;
        }
    }
    EXPECT_EQ(probes, kUiRounds);
    EXPECT_EQ(outputs, kTimerWrites + kUiRounds);
    EXPECT_EQ(next_timer_value, kTimerWrites);
}

// Connecting, closing and dropping the handle on the UI thread while the timer thread writes.
TEST(UsbBoardThreaded, ReconnectsWhileTheTimerThreadWrites) {
    FakeHidrawTree tree;
    tree.AddBoard(0);
    UsbBoard board;
    board.ConnectBoard();
    std::atomic<bool> stop{false};
    std::atomic<int> failed_writes{0};
    std::thread timer([&] {
        std::uint8_t value = 0;
        while (!stop.load())
            if (board.WriteRelays(value++)) ++failed_writes;
    });
    for (int i = 0; i < 50; ++i) {
        if (!board.ProbeBoard()) board.DropHandle();
        board.ConnectBoard();
        if (i % 10 == 0) board.CloseBoard();
    }
    stop.store(true);
    timer.join();
    EXPECT_EQ(failed_writes, 0);
    EXPECT_EQ(tree.NodeContent(0).size() % 9, 0u);
}

}  // namespace
}  // namespace lexaro
