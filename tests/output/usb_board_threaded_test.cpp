// Writes from a timer thread against writes and probes from the UI thread, on the fake board.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "output/usb_board.h"
#include "tests/support/board_reports.h"
#include "tests/support/fake_hidraw_tree.h"
#include "tests/support/watchdog.h"

namespace lexaro {
namespace {

using test::FakeHidrawTree;
using test::Join;
using test::OutputReport;
using namespace std::chrono_literals;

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

// A board whose writes the kernel holds (a FIFO node, full): every write returns after its waits
// with the box, and once the board takes reports again it ends at the latest state; the writes in
// between are not written after it.
TEST(UsbBoardThreaded, HeldWritesKeepTheirWaitsAndTheBoardEndsAtTheLatestState) {
    FakeHidrawTree tree;
    tree.AddBoard(0, FakeHidrawTree::Node::kFifo);
    UsbBoard board;
    board.SetBeep([] {});
    board.ConnectBoard();
    const std::size_t filled = 9 + tree.FillFifo(0);
    const test_support::Watchdog watchdog(30s, "a held board write held its caller");
    for (const std::uint8_t relays : {0x01, 0x02, 0x03}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(board.WriteRelays(relays),
                  (ErrorBox{"Error WriteFile()", "Connection timed out"}));
        // 600 ms of waits; a FIFO nobody reads would hold the write itself for ever.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    }
    EXPECT_TRUE(board.Connected());

    tree.ReadFifo(0, filled);
    std::vector<std::uint8_t> landed;
    for (int i = 0; i < 500 && landed.size() < 18; ++i) {
        const auto more = tree.ReadFifo(0, 18 - landed.size());
        landed.insert(landed.end(), more.begin(), more.end());
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(landed, Join({OutputReport(0x01), OutputReport(0x03)}));
    EXPECT_EQ(board.WriteRelays(0x04), std::nullopt);
    EXPECT_EQ(tree.ReadFifo(0, 18), OutputReport(0x04));
}

// The probe that follows an unplug, failing on a held write, drops the handle: that neither waits
// for the held write nor stops the board from being connected again.
TEST(UsbBoardThreaded, DroppingTheHandleWithAHeldWriteDoesNotWait) {
    FakeHidrawTree tree;
    tree.AddBoard(0, FakeHidrawTree::Node::kFifo);
    UsbBoard board;
    board.ConnectBoard();
    tree.FillFifo(0);
    const test_support::Watchdog watchdog(30s, "dropping a held board's handle");
    EXPECT_FALSE(board.ProbeBoard());
    board.DropHandle();
    EXPECT_FALSE(board.Connected());
    tree.AddBoard(1);
    tree.RemoveDevice(0);
    board.ConnectBoard();
    EXPECT_EQ(board.DevicePath(), tree.NodePath(1));
    EXPECT_EQ(board.WriteRelays(0x09), std::nullopt);
}

}  // namespace
}  // namespace lexaro
