/*
 * Tests the hidraw layer against a FakeHidrawTree, which builds device entries, their sysfs
 * attributes and their nodes under its own root, so each test sets up the tree first and then
 * calls the listing, the sysfs readers or HidrawDevice. The readers return an empty optional and
 * fill a SystemCallError, whose call and error fields name the failing system call and its errno
 * and whose Text() joins them as "call: message". A HidrawDevice is opened on a node path, and
 * each report goes through StartWrite and then a bounded WaitWritten. Regular-file, FIFO, removed
 * and unopenable nodes drive completion, timeout and error.
 */
#include "platform/hidraw.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "tests/support/fake_hidraw_tree.h"

namespace lexaro {
namespace {

using test::FakeHidrawTree;
using Node = FakeHidrawTree::Node;
using WaitResult = HidrawDevice::WaitResult;

// One report, written as is; the tests only need its bytes to come back from the node unchanged.
const std::vector<std::uint8_t> kReport = {0x00, 0x00, 0x05, 0x05, 0, 0, 0, 0xFF, 0xFF};

class HidrawTest : public testing::Test {
  protected:
    // gtest builds a new fixture for each test, so boards added in one test are never seen by
    // another.
    FakeHidrawTree tree_;
};

TEST_F(HidrawTest, ListsDevicesInOrderOfTheirNumber) {
    // Added out of order, and with 10, so a text sort (hidraw10 before hidraw2) would fail the
    // check below.
    for (int n : {10, 2, 0, 1}) tree_.AddBoard(n);
    const HidrawListing listing = ListHidrawDevices();
    EXPECT_FALSE(listing.error);
    EXPECT_EQ(listing.names,
              (std::vector<std::string>{"hidraw0", "hidraw1", "hidraw2", "hidraw10"}));
    // Node paths are built under the same root the fake tree uses.
    EXPECT_EQ(HidrawNodePath("hidraw2"), tree_.Root() + "/dev/hidraw2");
}

TEST_F(HidrawTest, MissingClassFolderIsTheOpendirFailure) {
    tree_.RemoveClassFolder();
    const HidrawListing listing = ListHidrawDevices();
    EXPECT_TRUE(listing.names.empty());
    EXPECT_EQ(listing.error.call, "opendir");
    EXPECT_EQ(listing.error.error, ENOENT);
    EXPECT_EQ(listing.error.Text(), "opendir: No such file or directory");
}

// The descriptor declares 20 output bytes and the reader answers 21, one more than the declared
// data.
TEST_F(HidrawTest, ReadsIdAndReportLengthFromSysfs) {
    tree_.AddDevice(3, 0x1781, 0x08C0, Node::kRegularFile,
                    FakeHidrawTree::DescriptorWithOutputBytes(20));
    SystemCallError error;
    const auto id = ReadHidId("hidraw3", &error);
    ASSERT_TRUE(id) << error.Text();
    EXPECT_EQ(id->bus, 3u);
    EXPECT_EQ(id->vendor, 0x1781);
    EXPECT_EQ(id->product, 0x08C0);
    EXPECT_EQ(ReadOutputReportByteLength("hidraw3", &error), 21u);
}

TEST_F(HidrawTest, UeventWithoutAWellFormedHidIdFailsWithEnodata) {
    struct Case {
        const char* uevent;
        bool ok;
    };
    // A well-formed HID_ID has three colon-separated hex fields, with vendor and product within 16
    // bits and nothing trailing; a missing key, a missing field, a value too wide or a stray
    // character all give ENODATA.
    const Case cases[] = {
        {"HID_ID=0003:00001781:000008c0\n", true},  // lower-case hex as well
        {"DRIVER=x\nHID_NAME=y\n", false},          {"HID_ID=0003:00001781\n", false},
        {"HID_ID=0003:00011781:000008C0\n", false},  // vendor beyond 16 bits
        {"HID_ID=0003:1781:08C0x\n", false},        {"HID_ID=::\n", false},
    };
    tree_.AddBoard(0);
    for (const Case& c : cases) {
        // The same board's uevent is rewritten for each case, and a new error is taken each time
        // so no earlier failure carries over.
        tree_.WriteUevent(0, c.uevent);
        SystemCallError error;
        const auto id = ReadHidId("hidraw0", &error);
        EXPECT_EQ(id.has_value(), c.ok) << c.uevent;
        if (!c.ok) {
            EXPECT_EQ(error.error, ENODATA) << c.uevent;
        }
    }
}

// One read of the uevent file gives the id and the serial number, in any order; the first line
// of each key counts.
TEST_F(HidrawTest, UeventGivesIdAndSerialAtOnce) {
    tree_.AddBoard(0);
    tree_.WriteUevent(0,
                      "HID_UNIQ=RB-0042\nHID_NAME=Relay\nHID_ID=0003:00001781:000008C0\n"
                      "HID_UNIQ=later\n");
    // A null error pointer is accepted.
    auto uevent = ReadHidUevent("hidraw0", nullptr);
    ASSERT_TRUE(uevent);
    EXPECT_EQ(uevent->id.vendor, 0x1781);
    EXPECT_EQ(uevent->serial, "RB-0042");
    tree_.WriteUevent(0, "HID_ID=0003:00001781:000008C0\n");
    uevent = ReadHidUevent("hidraw0", nullptr);
    ASSERT_TRUE(uevent);
    // A missing HID_UNIQ is not a failure: the serial is just empty.
    EXPECT_EQ(uevent->serial, "");
}

TEST_F(HidrawTest, UnreadableAttributesReportTheFailingCall) {
    tree_.AddBoard(0);
    tree_.RemoveReportDescriptor(0);
    SystemCallError error;
    EXPECT_FALSE(ReadOutputReportByteLength("hidraw0", &error));
    EXPECT_EQ(error.Text(), "open: No such file or directory");
    // The error object is reused and the second failure overwrites the first; hidraw7 was never
    // added, hence ENOENT.
    EXPECT_FALSE(ReadHidId("hidraw7", &error));
    EXPECT_EQ(error.error, ENOENT);
}

TEST_F(HidrawTest, ReportsLandInARegularFileNodeByteForByte) {
    tree_.AddBoard(0);
    HidrawDevice device = HidrawDevice::Open(tree_.NodePath(0));
    ASSERT_TRUE(device.IsOpen()) << device.LastError().Text();
    device.StartWrite(kReport);
    EXPECT_EQ(device.WaitWritten(100), WaitResult::kCompleted);
    device.StartWrite(kReport);
    EXPECT_EQ(device.WaitWritten(100), WaitResult::kCompleted);
    std::vector<std::uint8_t> twice = kReport;
    twice.insert(twice.end(), kReport.begin(), kReport.end());
    // Writes to a regular file append in order, with nothing added between reports.
    EXPECT_EQ(tree_.NodeContent(0), twice);
}

TEST_F(HidrawTest, PendingWriteCompletesWhenRoomComesWithinTheWait) {
    tree_.AddBoard(0, Node::kFifo);
    HidrawDevice device = HidrawDevice::Open(tree_.NodePath(0));
    // FillFifo returns how many bytes it wrote, and reading back exactly that many below frees
    // just enough room for the report.
    const std::size_t filled = tree_.FillFifo(0);
    device.StartWrite(kReport);
    EXPECT_EQ(device.WaitWritten(0), WaitResult::kTimedOut);
    tree_.ReadFifo(0, filled);
    EXPECT_EQ(device.WaitWritten(1000), WaitResult::kCompleted);
    EXPECT_EQ(tree_.ReadFifo(0, kReport.size()), kReport);
}

TEST_F(HidrawTest, RemovedNodeFailsWriteAndCancel) {
    tree_.AddBoard(0);
    HidrawDevice device = HidrawDevice::Open(tree_.NodePath(0));
    tree_.RemoveNode(0);
    device.StartWrite(kReport);
    // A failed write shows as kTimedOut, and its cause is read from LastError.
    EXPECT_EQ(device.WaitWritten(100), WaitResult::kTimedOut);
    EXPECT_EQ(device.LastError().error, ENODEV);
    EXPECT_FALSE(device.CancelWrite());
}

TEST_F(HidrawTest, FailedOpenKeepsItsErrorForWrites) {
    tree_.AddBoard(0, Node::kNotOpenable);
    HidrawDevice device = HidrawDevice::Open(tree_.NodePath(0));
    EXPECT_FALSE(device.IsOpen());
    // A kNotOpenable node is a directory, so open fails with EISDIR, and that error survives the
    // write and cancel attempts that follow.
    EXPECT_EQ(device.LastError().Text(), "open: Is a directory");
    device.StartWrite(kReport);
    EXPECT_EQ(device.WaitWritten(100), WaitResult::kTimedOut);
    EXPECT_FALSE(device.CancelWrite());
    EXPECT_EQ(device.LastError().Text(), "open: Is a directory");
}

}  // namespace
}  // namespace lexaro
