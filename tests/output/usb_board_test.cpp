/*
 * Tests UsbBoard against a fake hidraw tree that FakeHidrawTree lays out, with TestLogViewer
 * collecting the log lines of each board search. ConnectBoard searches the listed devices for the
 * relay board's vendor and product ids, takes the first one that opens in node-number order and
 * sends it the connect report. WriteRelays and ProbeBoard then append whole reports to that node,
 * so each test checks the node's bytes in order. Failures come back as an ErrorBox from writes and
 * connects, as a PortProblem from AccessProblem, or as log lines from the search. FIFO nodes that
 * take no more bytes stand for a hung board, and removed nodes stand for an unplugged one, whose
 * reopen is counted through the beep hook.
 */
#include "output/usb_board.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "tests/support/board_reports.h"
#include "tests/support/fake_hidraw_tree.h"
#include "tests/support/test_log_viewer.h"

namespace lexaro {
namespace {

using test::FakeHidrawTree;
using test::TestLogViewer;
using Node = FakeHidrawTree::Node;
using test::Bytes;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

using test::Join;
using test::kConnectReport;
using test::kProbeReport;
using test::OutputReport;

// The output report carries the relay byte twice, at bytes 2 and 3, while connect and probe differ
// only in byte 1 (0x01 and 0x08); bytes 7 and 8 are 0xFF in all three and every byte left unset is
// zero.
TEST(BoardReports, AreTheDocumentedBytesWithUnsetBytesZero) {
    EXPECT_EQ(BuildOutputReport(0x05),
              (OutputReportBuffer{0x00, 0x00, 0x05, 0x05, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0}));
    EXPECT_EQ(BuildConnectReport(), (CommandReportBuffer{0x00, 0x01, 0x00, 0x00, 0, 0, 0, 0xFF,
                                                         0xFF, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(BuildProbeReport(), (CommandReportBuffer{0x00, 0x08, 0x00, 0x00, 0, 0, 0, 0xFF, 0xFF,
                                                       0, 0, 0, 0, 0, 0, 0}));
}

// Each test gets its own fake tree and viewer, and the board is declared last so it is built after
// them and destroyed before them.
class UsbBoardTest : public testing::Test {
  protected:
    void SetUp() override {
        // The beep hook is called only when a write cannot be cancelled and the board is opened
        // again, so beeps_ counts reopen attempts.
        board_.SetBeep([this] { ++beeps_; });
    }

    FakeHidrawTree tree_;
    TestLogViewer viewer_{TestLogViewer::Options{.take_out_on_post = true}};
    int beeps_ = 0;
    UsbBoard board_;

    // The log lines of the search, once the viewer has taken them out.
    std::vector<std::string> LogLines() {
        // Listening stops before the take-out, so Messages holds the whole search log and no later
        // line can arrive after it.
        viewer_.StopListening();
        viewer_.TakeOut();
        return viewer_.Messages();
    }
};

// Right after connecting, the node holds the connect report alone, so the search sends nothing
// else; the later output, probe and output reports follow it in call order.
TEST_F(UsbBoardTest, ConnectSendsOnlyTheConnectReportThenWritesLandByteForByte) {
    tree_.AddBoard(0);
    board_.ConnectBoard();
    ASSERT_TRUE(board_.Connected());
    EXPECT_EQ(board_.DevicePath(), tree_.NodePath(0));
    EXPECT_EQ(board_.BoardCaps().OutputReportByteLength, 9u);
    EXPECT_EQ(tree_.NodeContent(0), kConnectReport);

    EXPECT_EQ(board_.WriteRelays(0x05), std::nullopt);
    EXPECT_TRUE(board_.ProbeBoard());
    EXPECT_EQ(board_.WriteRelays(0xA0), std::nullopt);
    EXPECT_EQ(tree_.NodeContent(0),
              Join({kConnectReport, OutputReport(0x05), kProbeReport, OutputReport(0xA0)}));
    // A search that finds the board logs only its start.
    EXPECT_EQ(LogLines(), std::vector<std::string>{"@clear"});
}

// The written length follows the descriptor, not the buffer. With 19 output bytes the node
// receives 20 per report, so both 9-byte reports are padded with zeros; with 3 bytes it receives
// 4, so connect is cut to 00 01 00 00 and output to 00 00 81 81.
TEST_F(UsbBoardTest, ReportLengthOtherThanTheBufferIsPaddedWithZerosOrCut) {
    tree_.AddDevice(0, 0x1781, 0x08C0, Node::kRegularFile,
                    FakeHidrawTree::DescriptorWithOutputBytes(19));
    board_.ConnectBoard();
    board_.WriteRelays(0x81);
    Bytes connect = kConnectReport, output = OutputReport(0x81);
    connect.resize(20, 0);
    output.resize(20, 0);
    EXPECT_EQ(tree_.NodeContent(0), Join({connect, output}));

    tree_.AddDevice(1, 0x1781, 0x08C0, Node::kRegularFile,
                    FakeHidrawTree::DescriptorWithOutputBytes(3));
    // Node 0 is removed so that the second search can only find node 1, whose content then shows
    // the cut reports alone.
    tree_.RemoveDevice(0);
    board_.ConnectBoard();
    board_.WriteRelays(0x81);
    EXPECT_EQ(tree_.NodeContent(1), (Bytes{0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x81, 0x81}));
}

// A HID device with other ids is never taken: writes and the probe do nothing, and the log closes
// with the end-of-list line.
TEST_F(UsbBoardTest, WithoutABoardNothingIsWrittenAndTheSearchEndsWithTheEndOfListLine) {
    tree_.AddDevice(0, 0x046D, 0xC52B);  // some other HID device
    board_.ConnectBoard();
    EXPECT_FALSE(board_.Connected());
    board_.WriteRelays(0xFF);
    EXPECT_FALSE(board_.ProbeBoard());
    EXPECT_TRUE(tree_.NodeContent(0).empty());
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"@clear", kEndOfDevicesText}));
}

// Node 10 was added first and sorts first as text, yet node 2 is chosen, so the order is numeric;
// node 10 receives nothing.
TEST_F(UsbBoardTest, FirstOfTwoBoardsInNumberOrderIsUsed) {
    tree_.AddBoard(10);
    tree_.AddBoard(2);
    board_.ConnectBoard();
    board_.WriteRelays(0x01);
    EXPECT_EQ(board_.DevicePath(), tree_.NodePath(2));
    EXPECT_EQ(tree_.NodeContent(2), Join({kConnectReport, OutputReport(0x01)}));
    EXPECT_TRUE(tree_.NodeContent(10).empty());
}

// The unopenable node is skipped silently: the log holds only the start line.
TEST_F(UsbBoardTest, DeviceThatCannotBeOpenedIsPassedOverWithoutALogLine) {
    tree_.AddBoard(0, Node::kNotOpenable);
    tree_.AddBoard(1);
    board_.ConnectBoard();
    EXPECT_EQ(board_.DevicePath(), tree_.NodePath(1));
    EXPECT_EQ(tree_.NodeContent(1), kConnectReport);
    EXPECT_EQ(LogLines(), std::vector<std::string>{"@clear"});
}

// Runs check in a child process without the capability to override file permissions (as a
// user's process runs), so a node of mode 000 is refused even to root. Returns the child's
// exit status (0: check returned true).
int WithoutPermissionOverride(const std::function<bool()>& check) {
    // The check runs in a forked child so that the dropped capabilities never reach the test
    // process itself.
    const pid_t child = fork();
    if (child == 0) {
        // Zeroed capability data clears every set, including the override of file permissions; if
        // capset fails, the child exits with 3 so that the failure cannot pass for a result of the
        // check.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (syscall(SYS_capset, &header, data) != 0) _exit(3);
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Status 2 marks a child that did not exit normally, for example one killed by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

// With no board at all there is no problem. An unopenable node, which the fake tree makes a
// directory, is reported with the system's reason.
TEST_F(UsbBoardTest, BoardThatIsThereButCannotBeOpenedIsNamedWithWhatToDo) {
    EXPECT_FALSE(board_.AccessProblem()) << "no board, no problem";
    tree_.AddBoard(0, Node::kNotOpenable);
    const std::optional<PortProblem> folder = board_.AccessProblem();
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->label, "USB: cannot open " + tree_.NodePath(0) + " (Is a directory)");

    // Mode 000 alone would not stop root, hence the check runs without the override. Node 0 still
    // comes first in number order, so its problem is the one named, even though node 1 is refused
    // as well.
    tree_.AddBoard(1);
    fs::permissions(tree_.NodePath(1), fs::perms::none);
    const int status = WithoutPermissionOverride([&] {
        board_.ConnectBoard();
        const std::optional<PortProblem> refused = board_.AccessProblem();
        return !board_.Connected() && refused &&
               refused->label == "USB: cannot open " + tree_.NodePath(0) + " (Is a directory)";
    });
    EXPECT_EQ(status, 0);
    // Once node 0 is gone, node 1's refusal is named, and the remedy text mentions plugdev. Giving
    // the owner read and write back lets the board connect and clears the problem.
    tree_.RemoveDevice(0);
    EXPECT_EQ(WithoutPermissionOverride([&] {
                  const std::optional<PortProblem> refused = board_.AccessProblem();
                  return refused && refused->label == "USB: no access to " + tree_.NodePath(1) &&
                         refused->remedy.find("plugdev") != std::string::npos;
              }),
              0);
    fs::permissions(tree_.NodePath(1), fs::perms::owner_read | fs::perms::owner_write);
    board_.ConnectBoard();
    EXPECT_TRUE(board_.Connected());
    EXPECT_FALSE(board_.AccessProblem()) << "a board it can open is no problem";
}

// Three matching devices each fail at a different step of the search. Each one gives a log line
// with the system's error text, in node order, and the search continues to the end-of-list line.
TEST_F(UsbBoardTest, FailingSearchCallsAreLoggedWithTheSystemTextAndTheSearchGoesOn) {
    tree_.AddDevice(0, 0x1781, 0x08C0);
    tree_.WriteUevent(0, "DRIVER=hid-generic\n");  // no HID_ID
    tree_.AddBoard(1);
    tree_.RemoveReportDescriptor(1);  // a match whose report length cannot be read
    tree_.AddDevice(2, 0x1781, 0x08C0, Node::kRegularFile, {0x75, 0x08, 0x95, 0x08, 0x81, 0x02});
    board_.ConnectBoard();
    EXPECT_FALSE(board_.Connected());
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{"@clear", "No data available", "No such file or directory",
                                        "No data available", kEndOfDevicesText}));
}

// When the device list itself cannot be read, its error text takes the place of the end-of-list
// line.
TEST_F(UsbBoardTest, UnreadableDeviceListIsLoggedInPlaceOfTheEndOfListLine) {
    tree_.RemoveClassFolder();
    board_.ConnectBoard();
    EXPECT_FALSE(board_.Connected());
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"@clear", "No such file or directory"}));
}

// With the FIFO full, the write waits 100 ms, is cancelled, and is tried once more with a 500 ms
// wait, so the call takes at least 600 ms. No beep means the cancel succeeded and the handle stays
// open.
TEST_F(UsbBoardTest, WriteThatNeverCompletesIsCancelledRetriedAndGivesTheErrorBox) {
    tree_.AddBoard(0, Node::kFifo);
    board_.ConnectBoard();
    ASSERT_TRUE(board_.Connected());
    tree_.FillFifo(0);
    const auto start = std::chrono::steady_clock::now();
    const std::optional<ErrorBox> box = board_.WriteRelays(0x05);
    // 100 ms for the write, 500 ms for the one retry.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 600ms);
    EXPECT_EQ(box, (ErrorBox{"Error WriteFile()", "Connection timed out"}));
    EXPECT_EQ(beeps_, 0);  // the cancel worked: no reopen
    EXPECT_TRUE(board_.Connected());
}

TEST_F(UsbBoardTest, BoardThatTakesTheReportWithinTheRetryShowsNoBox) {
    tree_.AddBoard(0, Node::kFifo);
    board_.ConnectBoard();
    // The FIFO holds the connect report plus the fill, so reading exactly that many bytes leaves
    // only what the write adds afterwards.
    const std::size_t connect_and_fill = kConnectReport.size() + tree_.FillFifo(0);
    // The board wakes up 250 ms in: after the first 100 ms, within the 500 ms retry.
    std::thread wake([&] {
        std::this_thread::sleep_for(250ms);
        tree_.ReadFifo(0, connect_and_fill);
    });
    EXPECT_EQ(board_.WriteRelays(0x05), std::nullopt);
    wake.join();
    // The report went in once: the cancelled first attempt left nothing behind.
    EXPECT_EQ(tree_.ReadFifo(0, 2 * kConnectReport.size()), OutputReport(0x05));
}

// The connect report meets a full FIFO: ConnectBoard returns a box, yet the handle is kept.
TEST_F(UsbBoardTest, ConnectReportToAHungBoardGivesTheBoxAndTheBoardStaysConnected) {
    tree_.AddBoard(0, Node::kFifo);
    tree_.FillFifo(0);
    EXPECT_NE(board_.ConnectBoard(), std::nullopt);
    EXPECT_TRUE(board_.Connected());
}

// Unplugged while connected: the write cannot be cancelled, so after a beep the board is opened
// again; that fails too, the error box shows why, and the failed handle is held. Plugged back in,
// the next write reopens it and lands.
TEST_F(UsbBoardTest, UnpluggedBoardIsReopenedByTheNextWrites) {
    // The write to the removed node cannot be cancelled, so it beeps and reopens. The reopen fails
    // with ENOENT's text, and the failed handle still counts as connected.
    tree_.AddBoard(0);
    board_.ConnectBoard();
    tree_.RemoveNode(0);
    const std::optional<ErrorBox> box = board_.WriteRelays(0x01);
    EXPECT_EQ(beeps_, 1);
    ASSERT_NE(box, std::nullopt);
    EXPECT_EQ(box->text, "No such file or directory");
    EXPECT_TRUE(board_.Connected());  // the failed handle is held

    // On the node added back, the next write reopens (beep 2) and writes only the output report,
    // with no connect report before it.
    tree_.AddBoard(0);
    EXPECT_EQ(board_.WriteRelays(0x03), std::nullopt);
    EXPECT_EQ(beeps_, 2);
    EXPECT_EQ(tree_.NodeContent(0), OutputReport(0x03));
}

// After DropHandle, a write returns no box and nothing happens. The second search logs its start
// and the end-of-list line; the third search finds the board again and logs only its start.
TEST_F(UsbBoardTest, ProbeFailsOnceTheBoardIsUnpluggedAndTheSearchThenFindsNothing) {
    tree_.AddBoard(0);
    board_.ConnectBoard();
    EXPECT_TRUE(board_.ProbeBoard());
    tree_.RemoveDevice(0);
    EXPECT_FALSE(board_.ProbeBoard());
    board_.DropHandle();
    EXPECT_FALSE(board_.Connected());
    EXPECT_EQ(board_.WriteRelays(0x0F), std::nullopt);  // not connected: nothing happens
    board_.ConnectBoard();
    EXPECT_FALSE(board_.Connected());

    tree_.AddBoard(0);
    board_.ConnectBoard();
    EXPECT_TRUE(board_.Connected());
    EXPECT_EQ(tree_.NodeContent(0), kConnectReport);
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{"@clear", "@clear", kEndOfDevicesText, "@clear"}));
}

// A probe to a hung board returns false after at least 200 ms. It is not retried and it does not
// beep.
TEST_F(UsbBoardTest, ProbeOfAHungBoardFailsAfterItsWaitWithoutBoxOrRetry) {
    tree_.AddBoard(0, Node::kFifo);
    board_.ConnectBoard();
    tree_.FillFifo(0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(board_.ProbeBoard());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_EQ(beeps_, 0);
}

// After CloseBoard the path is still known, but a write adds nothing to the node.
TEST_F(UsbBoardTest, CloseBoardKeepsTheDevicePath) {
    tree_.AddBoard(0);
    board_.ConnectBoard();
    board_.CloseBoard();
    EXPECT_FALSE(board_.Connected());
    EXPECT_EQ(board_.DevicePath(), tree_.NodePath(0));
    board_.WriteRelays(0x01);
    EXPECT_EQ(tree_.NodeContent(0), kConnectReport);
}

// Every matching node is listed in number order (0, 2, 3) and the other vendor's device is left
// out. An entry keeps its report length even when opening it fails, and an entry without a
// readable descriptor has neither a length nor an open error.
TEST(ListRelayBoards, ListsEveryMatchingBoardWithItsLengthAndWhetherItOpens) {
    FakeHidrawTree tree;
    tree.AddBoard(3);
    tree.AddDevice(1, 0x046D, 0xC52B);
    tree.AddBoard(0, Node::kNotOpenable);
    tree.AddBoard(2);
    tree.RemoveReportDescriptor(2);
    const auto boards = ListRelayBoards(kRelayBoardVendorId, kRelayBoardProductId);
    ASSERT_EQ(boards.size(), 3u);
    EXPECT_EQ(boards[0].device_path, tree.NodePath(0));
    EXPECT_EQ(boards[0].output_report_length, 9u);
    EXPECT_EQ(boards[0].open_error.Text(), "open: Is a directory");
    EXPECT_EQ(boards[1].device_path, tree.NodePath(2));
    EXPECT_FALSE(boards[1].output_report_length);
    EXPECT_FALSE(boards[1].open_error);
    EXPECT_EQ(boards[2].device_path, tree.NodePath(3));
    EXPECT_EQ(boards[2].output_report_length, 9u);
}

}  // namespace
}  // namespace lexaro
