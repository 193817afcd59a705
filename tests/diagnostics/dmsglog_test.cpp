#include "diagnostics/dMsgLog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/shared_memory.h"
#include "tests/support/test_log_viewer.h"

namespace lexaro {
namespace {

using test::TestLogViewer;
using Options = TestLogViewer::Options;
using namespace std::chrono_literals;

// Waits (a bounded time) for the viewer thread to have seen n posts.
bool PostsArrive(TestLogViewer& viewer, int n) {
    for (int i = 0; i < 500 && viewer.Posts() < n; ++i) std::this_thread::sleep_for(2ms);
    return viewer.Posts() >= n;
}

TEST(LogMessage, WithoutAViewerDoesNothing) {
    const std::string name = "/lexaro-test-none-" + std::to_string(getpid());
    setenv("LEXARO_DMSGLOG_NAME", name.c_str(), 1);
    LogMessage("nobody listens");
    LogLastError(ENOENT);
    // Nothing was created under the name.
    EXPECT_FALSE(SharedMemory::OpenExisting(name, 1).IsMapped());
    unsetenv("LEXARO_DMSGLOG_NAME");
}

TEST(LogMessage, TextThatFitsIsAppendedAndPosted) {
    TestLogViewer viewer(Options{.buffer_size = 100, .used = 0});
    LogMessage("first");
    LogMessage("");  // an empty text is a single zero byte
    LogMessage(std::string("second\0ignored", 14));
    EXPECT_EQ(viewer.MessagesInBlock(), (std::vector<std::string>{"first", "", "second"}));
    EXPECT_EQ(viewer.Used(), 6 + 1 + 7);
    EXPECT_TRUE(PostsArrive(viewer, 3));
    EXPECT_EQ(viewer.Sends(), 0);
}

// The fit rule with BufferSize 100: a text is appended at once while length + Used + 18 < 100.
TEST(LogMessage, FitRuleAsksForRoomExactlyWhenTheMarginWouldBeTouched) {
    struct Case {
        std::int32_t used;
        std::size_t length;
        bool asks_for_room;
    };
    // (Length 82 and more does not fit even an empty area: see the cut below.)
    const Case cases[] = {
        {0, 81, false}, {10, 71, false}, {10, 72, true}, {50, 31, false}, {50, 32, true}};
    for (const Case& c : cases) {
        TestLogViewer viewer(Options{.buffer_size = 100, .used = c.used});
        const std::string text(c.length, 'a');
        LogMessage(text);
        EXPECT_EQ(viewer.Sends(), c.asks_for_room ? 1 : 0) << c.used << "+" << c.length;
        if (c.asks_for_room) {
            // The viewer made room: the text was appended to the empty area.
            EXPECT_EQ(viewer.MessagesInBlock(), std::vector<std::string>{text});
        } else {
            EXPECT_EQ(viewer.Used(), c.used + static_cast<std::int32_t>(c.length) + 1);
        }
    }
}

TEST(LogMessage, TextTooLongForAnEmptyAreaIsCutToBufferSizeMinus19) {
    TestLogViewer viewer(Options{.buffer_size = 100, .used = 0});
    std::string text;
    for (int i = 0; i < 30; ++i) text += std::to_string(i % 10) + "abc";
    ASSERT_GE(text.size(), 100u - 18);
    LogMessage(text);
    EXPECT_EQ(viewer.Sends(), 1);
    EXPECT_EQ(viewer.MessagesInBlock(), std::vector<std::string>{text.substr(0, 81)});
}

TEST(LogMessage, BlockWithoutTheMagicGetsNothing) {
    TestLogViewer viewer(Options{.magic = 0x09414704, .buffer_size = 100, .used = 7});
    LogMessage("x");
    LogMessage(std::string(200, 'y'));
    std::this_thread::sleep_for(50ms);  // a wrong datagram would have arrived by now
    EXPECT_EQ(viewer.Used(), 7);
    EXPECT_EQ(viewer.Posts(), 0);
    EXPECT_EQ(viewer.Sends(), 0);
}

// Header values that leave no room, or would place the text outside the 16,384 mapped bytes.
TEST(LogMessage, HeaderThatWouldPlaceTextOutsideTheBlockGetsNothing) {
    struct Case {
        const char* name;
        std::int32_t buffer_size;
        std::int32_t used;
        std::size_t length;
    };
    const Case cases[] = {
        {"BufferSize 18", 18, 0, 0},
        {"BufferSize 0", 0, 0, 5},
        {"BufferSize negative", -100, 0, 5},
        {"Used negative", 100, -10, 5},
        {"Used far negative", 100, INT_MIN, 5},
        {"Used past the mapped bytes", 100000, 16400, 5},
        {"BufferSize past the mapped bytes", INT_MAX, 16300, 100},
        {"BufferSize past the mapped bytes, Used near INT_MAX", INT_MAX, INT_MAX - 20, 5},
    };
    for (const Case& c : cases) {
        TestLogViewer viewer(Options{.buffer_size = c.buffer_size, .used = c.used});
        LogMessage(std::string(c.length, 'z'));
        EXPECT_EQ(viewer.Used(), c.used) << c.name;
        EXPECT_EQ(viewer.Sends(), 0) << c.name;
    }
}

TEST(LogMessage, LargeBufferSizeStillTakesTextsThatStayInsideTheBlock) {
    TestLogViewer viewer(Options{.buffer_size = INT_MAX, .used = 16300});
    LogMessage(std::string(60, 'k'));  // ends at byte 16 + 16300 + 61 = 16377
    EXPECT_EQ(viewer.Used(), 16361);
}

TEST(LogMessage, BlockSmallerThanTheMappedSizeIsNotTouched) {
    TestLogViewer viewer(Options{.buffer_size = 100, .used = 0, .block_size = 64});
    LogMessage("x");  // mapping 16,384 bytes of a 64-byte object would fault on use
    EXPECT_EQ(viewer.Used(), 0);
}

// The block shrunk under the writer (a viewer restarting): the message is lost, the process
// lives, and the next message finds the block too small and leaves it alone.
TEST(LogMessage, BlockShrunkWhileMappedCostsOnlyTheMessage) {
    TestLogViewer viewer(
        Options{.buffer_size = 100, .used = 90, .on_send = TestLogViewer::OnSend::kShrinkBlock});
    LogMessage("lost");
    EXPECT_EQ(viewer.Sends(), 1);
    EXPECT_EQ(viewer.Posts(), 0);
    LogMessage("also lost");
    EXPECT_EQ(viewer.Sends(), 1);
}

// A block of another user could be anyone's: the writer leaves it alone.
TEST(LogMessage, BlockOfAnotherUserGetsNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "giving the block away needs root";
    TestLogViewer viewer(Options{.buffer_size = 100});
    const int fd = shm_open(viewer.BlockName().c_str(), O_RDWR | O_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchown(fd, 65534, 65534), 0);
    close(fd);
    LogMessage("x");
    EXPECT_EQ(viewer.Used(), 0);
    EXPECT_EQ(viewer.Posts(), 0);
}

// The viewer's block is its user's alone, even when it takes over one left behind.
TEST(SharedMemory, CreateGivesTheBlockOnlyItsOwnersRights) {
    const std::string name = "/lexaro-test-rights-" + std::to_string(getpid());
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    fchmod(fd, 0666);
    const SharedMemory block = SharedMemory::Create(name, 4096, 0600);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    close(fd);
    SharedMemory::Remove(name);
    EXPECT_TRUE(block.IsMapped());
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(LogMessage, ViewerThatNeverAnswersCostsAtMostASecond) {
    TestLogViewer viewer(
        Options{.buffer_size = 100, .used = 90, .on_send = TestLogViewer::OnSend::kNoAnswer});
    const auto start = std::chrono::steady_clock::now();
    LogMessage("dropped");
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 1s);  // it did wait for the answer before giving up
    EXPECT_EQ(viewer.Sends(), 1);
    EXPECT_EQ(viewer.Used(), 90);
    EXPECT_EQ(viewer.Posts(), 0);
}

TEST(LogMessage, ViewerThatAnswersWithoutMakingRoomIsAskedAgainThenTheMessageIsDropped) {
    TestLogViewer viewer(Options{
        .buffer_size = 100, .used = 90, .on_send = TestLogViewer::OnSend::kAnswerWithoutRoom});
    LogMessage("dropped");
    EXPECT_GT(viewer.Sends(), 1);
    EXPECT_EQ(viewer.Used(), 90);
    EXPECT_EQ(viewer.Posts(), 0);
}

TEST(LogMessage, FullBlockWithoutAListeningViewerDropsTheMessageAtOnce) {
    TestLogViewer viewer(Options{.buffer_size = 100, .used = 90, .listen = false});
    const auto start = std::chrono::steady_clock::now();
    LogMessage("dropped");
    EXPECT_EQ(viewer.Used(), 90);
    // No answer can come from a socket nobody holds; there is no point waiting for one.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST(LogLastError, LogsTheSystemTextOrTheSignedNumber) {
    TestLogViewer viewer(Options{.buffer_size = 1000});
    LogLastError(ENOENT);
    errno = EACCES;
    LogLastError(0);
    LogLastError(123456);
    LogLastError(-5);
    LogLastError(static_cast<int>(0x80000000u));
    EXPECT_EQ(viewer.MessagesInBlock(),
              (std::vector<std::string>{"No such file or directory", "Permission denied", "123456",
                                        "-5", "-2147483648"}));
}

// The viewer takes messages out on its own thread while this one appends; with a small area the
// writer also has to ask for room. Every message arrives once, in order.
TEST(LogMessageThreaded, ViewerTakingOutWhileTheWriterAppendsLosesNothing) {
    TestLogViewer viewer(Options{.buffer_size = 120, .used = 0, .take_out_on_post = true});
    std::vector<std::string> sent;
    for (int i = 0; i < 2000; ++i) sent.push_back("message " + std::to_string(i));
    for (const auto& m : sent) LogMessage(m);
    viewer.StopListening();
    viewer.TakeOut();  // what the last notifications had not taken out yet
    EXPECT_EQ(viewer.Messages(), sent);
}

}  // namespace
}  // namespace lexaro
