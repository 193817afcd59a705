// The debug channel and the hot-plug socket while their system calls fail: a failing writer loses
// that message and nothing else, the viewer's block and the uevent socket report the failing call
// with the system's text, and no descriptor is left open.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "diagnostics/dMsgLog.h"
#include "diagnostics/dmsglog_block.h"
#include "platform/shared_memory.h"
#include "platform/uevent_watcher.h"
#include "tests/support/failing_calls.h"
#include "tests/support/open_descriptors.h"
#include "tests/support/test_log_viewer.h"

namespace lexaro {
namespace {

using test::FailCall;
using test::StopFailingCalls;
using test::TestLogViewer;
using test_support::OpenDescriptors;

struct Fault {
    const char* call;
    int error;
    const char* text;  // the failure as reported
};

class ChannelFaultsTest : public testing::Test {
  protected:
    ~ChannelFaultsTest() override { StopFailingCalls(); }
};

TEST_F(ChannelFaultsTest, WriterLosesOnlyTheMessageItsCallsFailedFor) {
    TestLogViewer viewer(TestLogViewer::Options{.buffer_size = 200});
    const std::string block = viewer.BlockName();
    // shm_open is counted by the object's name, mmap by the descriptor's path.
    const Fault faults[] = {{"shm_open", EMFILE, ""}, {"mmap", ENOMEM, ""}};
    const int descriptors = OpenDescriptors();
    for (const Fault& fault : faults) {
        FailCall(fault.call, fault.error, fault.call == std::string("mmap") ? "/dev/shm" : block);
        LogMessage(std::string("lost to ") + fault.call);
        EXPECT_EQ(StopFailingCalls(), 1) << fault.call;
        LogMessage(std::string("after ") + fault.call);
    }
    EXPECT_EQ(viewer.MessagesInBlock(), (std::vector<std::string>{"after shm_open", "after mmap"}));
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

// Without a socket to notify the viewer through, the message still goes into the block.
TEST_F(ChannelFaultsTest, WriterWithoutASocketStillAppends) {
    TestLogViewer viewer(TestLogViewer::Options{.buffer_size = 200});
    const int descriptors = OpenDescriptors();
    FailCall("socket", EMFILE, "unix");
    LogMessage("not posted");
    EXPECT_EQ(StopFailingCalls(), 1);
    EXPECT_EQ(viewer.MessagesInBlock(), std::vector<std::string>{"not posted"});
    EXPECT_EQ(viewer.Posts(), 0);
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

// The viewer's block (lexaro-logview prints the text and exits).
TEST_F(ChannelFaultsTest, CreatingTheBlockReportsTheFailingCall) {
    const std::string name = "/lexaro-test-faults-" + std::to_string(getpid());
    const Fault faults[] = {
        {"shm_open", EACCES, "shm_open: Permission denied"},
        {"ftruncate", ENOSPC, "ftruncate: No space left on device"},
        {"mmap", ENOMEM, "mmap: Cannot allocate memory"},
    };
    const int descriptors = OpenDescriptors();
    for (const Fault& fault : faults) {
        FailCall(fault.call, fault.error,
                 fault.call == std::string("shm_open") ? name : "/dev/shm");
        const SharedMemory block = SharedMemory::Create(name, kLogBlockMapSize);
        EXPECT_EQ(StopFailingCalls(), 1) << fault.call;
        EXPECT_FALSE(block.IsMapped()) << fault.call;
        EXPECT_EQ(block.Error().Text(), fault.text);
        EXPECT_EQ(OpenDescriptors(), descriptors) << fault.call;
    }
    EXPECT_TRUE(SharedMemory::Create(name, kLogBlockMapSize).IsMapped());
    SharedMemory::Remove(name);
}

TEST_F(ChannelFaultsTest, UeventSocketReportsTheFailingCall) {
    const Fault faults[] = {
        {"socket", EMFILE, "socket: Too many open files"},
        {"setsockopt", ENOPROTOOPT, "setsockopt: Protocol not available"},
        {"bind", EPERM, "bind: Operation not permitted"},
    };
    const int descriptors = OpenDescriptors();
    for (const Fault& fault : faults) {
        FailCall(fault.call, fault.error, "netlink");
        UeventWatcher watcher;
        EXPECT_EQ(StopFailingCalls(), 1) << fault.call;
        EXPECT_FALSE(watcher.IsOpen()) << fault.call;
        EXPECT_EQ(watcher.Error().Text(), fault.text);
        EXPECT_EQ(OpenDescriptors(), descriptors) << fault.call;
        EXPECT_FALSE(watcher.ReadPending());
    }
}

}  // namespace
}  // namespace lexaro
