// Writes that the kernel holds: a FIFO node opened as a board is, filled up, blocks its writer in
// write() as a hidraw node does until the USB transfer ends. The callers' waits keep their bound.
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/hidraw.h"
#include "tests/support/board_reports.h"
#include "tests/support/fake_hidraw_tree.h"
#include "tests/support/open_descriptors.h"
#include "tests/support/watchdog.h"

namespace lexaro {
namespace {

using test::FakeHidrawTree;
using test::Join;
using test::OutputReport;
using test_support::OpenDescriptors;
using test_support::Watchdog;
using Node = FakeHidrawTree::Node;
using WaitResult = HidrawDevice::WaitResult;
using namespace std::chrono_literals;

int Threads() {
    int count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// True once a thread of this process sits in write(): the writer thread held by the kernel.
bool AThreadBlocksInWrite() {
    const std::string in_write = std::to_string(SYS_write) + " ";
    for (int i = 0; i < 500; ++i) {
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream syscall_file(task.path() / "syscall");
            std::string line;
            std::getline(syscall_file, line);
            if (line.compare(0, in_write.size(), in_write) == 0) return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Waits (a bounded time) until what holds is true.
template <typename Condition>
bool Eventually(Condition holds) {
    for (int i = 0; i < 500 && !holds(); ++i) std::this_thread::sleep_for(10ms);
    return holds();
}

class HeldWriteTest : public testing::Test {
  protected:
    FakeHidrawTree tree_;
    const Watchdog watchdog_{30s, "a write held in the kernel held its caller"};
};

TEST_F(HeldWriteTest, WaitKeepsItsBoundAndOnlyTheLatestReportFollowsTheHeldOne) {
    tree_.AddBoard(0, Node::kFifo);
    const std::size_t filled = tree_.FillFifo(0);
    HidrawDevice device = HidrawDevice::Open(tree_.NodePath(0));
    device.StartWrite(OutputReport(1));
    ASSERT_TRUE(AThreadBlocksInWrite());
    EXPECT_EQ(device.WaitWritten(50), WaitResult::kTimedOut);
    EXPECT_EQ(device.LastError().Text(), "write: Connection timed out");
    EXPECT_TRUE(device.CancelWrite());

    // Reports 2 and 3 wait behind the held one; 3 takes 2's place.
    device.StartWrite(OutputReport(2));
    EXPECT_EQ(device.WaitWritten(20), WaitResult::kTimedOut);
    device.StartWrite(OutputReport(3));
    tree_.ReadFifo(0, filled);
    EXPECT_EQ(device.WaitWritten(10000), WaitResult::kCompleted);
    // The held write cannot be taken back: it lands, then the latest report.
    EXPECT_EQ(tree_.ReadFifo(0, 27), Join({OutputReport(1), OutputReport(3)}));
}

TEST_F(HeldWriteTest, RetryOfTheHeldReportJoinsItInsteadOfGoingInTwice) {
    tree_.AddBoard(0, Node::kFifo);
    const std::size_t filled = tree_.FillFifo(0);
    HidrawDevice device = HidrawDevice::Open(tree_.NodePath(0));
    device.StartWrite(OutputReport(5));
    ASSERT_TRUE(AThreadBlocksInWrite());
    EXPECT_EQ(device.WaitWritten(20), WaitResult::kTimedOut);
    EXPECT_TRUE(device.CancelWrite());
    device.StartWrite(OutputReport(5));
    tree_.ReadFifo(0, filled);
    EXPECT_EQ(device.WaitWritten(10000), WaitResult::kCompleted);
    EXPECT_EQ(tree_.ReadFifo(0, 18), OutputReport(5));
}

// Closing (a probe that failed, an unplugged board, the end of the program) does not wait for the
// held write. The descriptor stays open while the kernel holds the write, so its number cannot go
// to another file under it, and goes with the writer thread once the write returns.
TEST_F(HeldWriteTest, CloseDoesNotWaitAndTheDescriptorAndThreadGoWhenTheWriteReturns) {
    tree_.AddBoard(0, Node::kFifo);
    const std::size_t filled = tree_.FillFifo(0);
    const int descriptors = OpenDescriptors();
    const int threads = Threads();
    {
        HidrawDevice device = HidrawDevice::Open(tree_.NodePath(0));
        device.StartWrite(OutputReport(7));
        ASSERT_TRUE(AThreadBlocksInWrite());
        device.StartWrite(OutputReport(8));  // waits in the slot: dropped by the close
        device.Close();
        EXPECT_FALSE(device.IsOpen());
    }
    EXPECT_EQ(OpenDescriptors(), descriptors + 1);
    tree_.ReadFifo(0, filled);
    EXPECT_TRUE(Eventually([&] { return OpenDescriptors() == descriptors; }));
    EXPECT_TRUE(Eventually([&] { return Threads() == threads; }));
    EXPECT_EQ(tree_.ReadFifo(0, 18), OutputReport(7));
}

}  // namespace
}  // namespace lexaro
