// Board writes while the system calls under them fail: each failure gives the box with the
// system's text or is mended by the retry, the next write goes through, and no descriptor is left.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <string>

#include "output/usb_board.h"
#include "tests/support/board_reports.h"
#include "tests/support/failing_calls.h"
#include "tests/support/fake_hidraw_tree.h"
#include "tests/support/open_descriptors.h"

namespace lexaro {
namespace {

using test::Bytes;
using test::FakeHidrawTree;
using test::Join;
using test::kConnectReport;
using test::OutputReport;
using test_support::OpenDescriptors;

// No errno value is zero, so 0 in the error column picks a shortened write instead of a failing
// call.
constexpr int kShortWrite = 0;

// One case of the suite; name becomes the test's suffix, and box is the text expected in the error
// box, or nullopt when the write must succeed.
struct WriteFault {
    const char* name;
    int error;  // kShortWrite: half the report goes in
    int count;  // how many writes fail in a row
    int beeps;  // reopens
    std::optional<std::string> box;
};

// A count of 1 is absorbed by the single retry and 2 exhausts it; INT_MAX keeps EAGAIN failing
// through every wait. Only the ENODEV cases reopen the board, once each, even when the write after
// the reopen fails again.
const WriteFault kWriteFaults[] = {
    {"EioOnceIsMendedByTheRetry", EIO, 1, 0, std::nullopt},
    {"EioTwiceGivesTheBox", EIO, 2, 0, "Input/output error"},
    {"EagainOnceIsTriedAgain", EAGAIN, 1, 0, std::nullopt},
    {"EagainThroughoutGivesTheBoxAfterTheWaits", EAGAIN, INT_MAX, 0,
     "Resource temporarily unavailable"},
    {"EnodevOnceReopensTheBoard", ENODEV, 1, 1, std::nullopt},
    {"EnodevTwiceGivesTheBox", ENODEV, 2, 1, "No such device"},
    {"ShortWriteOnceIsWrittenAgainWhole", kShortWrite, 1, 0, std::nullopt},
    {"ShortWriteTwiceGivesTheBox", kShortWrite, 2, 0, "Input/output error"},
};

class BoardWriteFaultTest : public testing::TestWithParam<WriteFault> {
  protected:
    // Stops the injected failures even when an ASSERT returns early, so they cannot reach the next
    // case.
    ~BoardWriteFaultTest() override { test::StopFailingCalls(); }
};

TEST_P(BoardWriteFaultTest, BoxOrRetryThenTheRunGoesOn) {
    const WriteFault& fault = GetParam();
    FakeHidrawTree tree;
    tree.AddBoard(0);
    // Counted before the board exists and compared after its scope closes, so any descriptor the
    // faults leave open shows up.
    const int descriptors = OpenDescriptors();
    {
        UsbBoard board;
        int beeps = 0;
        board.SetBeep([&] { ++beeps; });
        board.ConnectBoard();
        ASSERT_TRUE(board.Connected());
        if (fault.error == kShortWrite) {
            test::ShortenWrites(tree.Root(), 0, fault.count);
        } else {
            test::FailCall("write", fault.error, tree.Root(), 0, fault.count);
        }
        const std::optional<ErrorBox> box = board.WriteRelays(0x05);
        // Stopped right after the faulty write so the second write meets working calls.
        test::StopFailingCalls();
        if (fault.box) {
            EXPECT_EQ(box, (ErrorBox{"Error WriteFile()", *fault.box}));
        } else {
            EXPECT_EQ(box, std::nullopt);
        }
        EXPECT_EQ(beeps, fault.beeps);
        EXPECT_TRUE(board.Connected());

        EXPECT_EQ(board.WriteRelays(0x06), std::nullopt);
        const Bytes content = tree.NodeContent(0);
        // After a box the 0x05 report may be only partly written, so only the 0x06 report is
        // required at the end; after a mended fault both full reports end the node, preceded by at
        // least the connect report.
        const Bytes tail =
            fault.box ? OutputReport(0x06) : Join({OutputReport(0x05), OutputReport(0x06)});
        ASSERT_GE(content.size(), kConnectReport.size() + tail.size());
        EXPECT_EQ(Bytes(content.end() - static_cast<std::ptrdiff_t>(tail.size()), content.end()),
                  tail);
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

INSTANTIATE_TEST_SUITE_P(Faults, BoardWriteFaultTest, testing::ValuesIn(kWriteFaults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lexaro
