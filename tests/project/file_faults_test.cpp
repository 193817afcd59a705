// Saving and loading while system calls fail: each step of a save failing with each error, and a
// read failing after the open. The old file stays intact, no temporary file is left, no
// descriptor leaks, and the caller learns the system's reason; an interrupted call is repeated.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "platform/notifier.h"
#include "project/project_file.h"
#include "tests/project/project_test_util.h"
#include "tests/support/failing_calls.h"
#include "tests/support/open_descriptors.h"
#include "tests/support/temp_folder.h"
#include "tests/support/virtual_time.h"

namespace lexaro {
namespace {

using test::FailCall;
using test::StopFailingCalls;
using test_support::AppendEntries;
using test_support::OpenDescriptors;
using test_support::ReadBytes;
using test_support::TempFolder;

class FileFaultsTest : public ::testing::Test {
  protected:
    FileFaultsTest() { InstallNotifier(&messages_); }
    ~FileFaultsTest() override {
        StopFailingCalls();
        InstallNotifier(nullptr);
    }

    VirtualTimerPlatform platform_{45000.0};
    TlxProgram program_{platform_};
    RecordingNotifier messages_;
    TempFolder folder_;
};

struct SaveStep {
    const char* call;
    const char* message;  // the error box of a failure there
};

const SaveStep kSaveSteps[] = {
    {"open", "Cannot create file "},  // creating the temporary file
    {"write", "Stream write error"},
    {"fsync", "Stream write error"},
    {"rename", "Cannot create file "},
};

TEST_F(FileFaultsTest, ASaveFailingAtAnyStepKeepsTheOldFile) {
    const std::string path = folder_.Write("p.lxp", "the old content\r\n");
    AppendEntries(program_, {{-1, 0, 1, 0}});
    for (const SaveStep& step : kSaveSteps) {
        for (const int error : {ENOSPC, EIO, EACCES}) {
            SCOPED_TRACE(std::string(step.call) + " " + strerrordesc_np(error));
            const int descriptors = OpenDescriptors();
            FailCall(step.call, error, folder_.Path().string());
            const bool saved = SaveProject(program_, path, 0x378);
            const int reason = errno;
            EXPECT_EQ(StopFailingCalls(), 1);
            EXPECT_FALSE(saved);
            EXPECT_EQ(reason, error);  // the system's reason stays for the caller
            ASSERT_FALSE(messages_.Messages().empty());
            EXPECT_EQ(messages_.Messages().back().text.rfind(step.message, 0), 0u);
            EXPECT_EQ(ReadBytes(path), "the old content\r\n");
            EXPECT_EQ(folder_.Names(), std::set<std::string>{"p.lxp"});
            EXPECT_EQ(OpenDescriptors(), descriptors);
        }
    }
}

// An interrupted call is repeated, and so is a folder flush that fails: the save goes through.
TEST_F(FileFaultsTest, InterruptedCallsAreRepeated) {
    const std::string path = folder_.Write("p.lxp", "the old content\r\n");
    AppendEntries(program_, {{-1, 0, 1, 0}});
    const std::string expected =
        "Port = 378\r\nlooping = 0\r\nStateChange = -1.000000000 "
        "0.000000000 1 0\r\n";
    for (const char* call : {"open", "write", "fsync", "rename", "fsync_folder"}) {
        SCOPED_TRACE(call);
        FailCall(call, EINTR, folder_.Path().string(), 0, 2);
        EXPECT_TRUE(SaveProject(program_, path, 0x378));
        EXPECT_EQ(StopFailingCalls(), 2);
        EXPECT_EQ(ReadBytes(path), expected);
        EXPECT_EQ(folder_.Names(), std::set<std::string>{"p.lxp"});
    }
}

// Once the new file has replaced the old one, a failing folder flush can no longer keep the old
// file; the save counts, as on file systems that cannot flush a folder at all.
TEST_F(FileFaultsTest, AFailingFolderFlushKeepsTheNewFile) {
    const std::string path = folder_.Write("p.lxp", "the old content\r\n");
    AppendEntries(program_, {{-1, 0, 1, 0}});
    const int descriptors = OpenDescriptors();
    FailCall("fsync_folder", EIO, folder_.Path().string());
    EXPECT_TRUE(SaveProject(program_, path, 0x378));
    EXPECT_EQ(StopFailingCalls(), 1);
    EXPECT_NE(ReadBytes(path), "the old content\r\n");
    EXPECT_EQ(folder_.Names(), std::set<std::string>{"p.lxp"});
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST_F(FileFaultsTest, AReadFailingAfterTheOpenLoadsNothing) {
    const std::string path = folder_.Write("p.lxp", "looping = 1\r\nStateChange = -1 0 1 0\r\n");
    const int descriptors = OpenDescriptors();
    for (const int error : {EIO, EINTR}) {
        SCOPED_TRACE(strerrordesc_np(error));
        FailCall("read", error, folder_.Path().string());
        const LoadResult result = LoadProject(program_, path);
        const int reason = errno;
        EXPECT_EQ(StopFailingCalls(), 1);
        if (error == EINTR) {
            EXPECT_EQ(result, LoadResult::lrLoaded);  // repeated
            EXPECT_EQ(program_.EntryCount(), 1);
            continue;
        }
        EXPECT_EQ(result, LoadResult::lrCannotOpen);
        EXPECT_EQ(reason, error);
        EXPECT_EQ(program_.EntryCount(), 0);
        EXPECT_EQ(messages_.Messages().back().text, "Cannot open file " + path);
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

}  // namespace
}  // namespace lexaro
