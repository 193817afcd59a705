// The label and selector texts for every kind of Port, and the USB side of port selection and
// the device-change handler, with a fake relay board.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "output/port_texts.h"
#include "simulated_port_fixture.h"

namespace lexaro::testing {
namespace {

using ::testing::ElementsAre;

// One port address with its expected label event text and selector event.
struct PortTextCase {
    const char* name;
    std::uint16_t port;
    const char* label;
    const char* selection;  // "select <item> <text>"
};
// Lets gtest print a failing case by its name.
void PrintTo(const PortTextCase& c, std::ostream* os) {
    *os << c.name;
}

class PortTextTest : public SimulatedPortTest,
                     public ::testing::WithParamInterface<PortTextCase> {};

// The label and the selector for the port, and the next change written to that address.
TEST_P(PortTextTest, LabelSelectorAndWriteAddress) {
    // SetPort takes a signed 16-bit value, so 0xD010 arrives negative and its label and selector
    // show it sign-extended, FFFFD010.
    const PortTextCase& c = GetParam();
    output_.SetPort(static_cast<std::int16_t>(c.port));

    output_.ConnectPort();
    output_.ApplyToRelays(PatternAllOn);

    // A parallel port gives a label, a selector event and, after the all-on pattern, the state
    // 00FF and a repaint; the register at the port's own address then reads 0xFFFF.
    EXPECT_THAT(views_.Events(),
                ElementsAre(std::string("label ") + c.label, c.selection, "state 00FF", "repaint"));
    EXPECT_EQ(Register(c.port), 0xFFFF);
}

// Standard ports select items 1 to 3; any other address selects -1 and shows at least three hex
// digits in the selector, four in the label.
INSTANTIATE_TEST_SUITE_P(
    Ports, PortTextTest,
    ::testing::Values(PortTextCase{"Lpt1", 0x378, "Port: LPT1 (0378)", "select 1 LPT1 (378)"},
                      PortTextCase{"Lpt2", 0x278, "Port: LPT2 (0278)", "select 2 LPT2 (278)"},
                      PortTextCase{"Lpt3", 0x3BC, "Port: LPT3 (03BC)", "select 3 LPT3 (3BC)"},
                      PortTextCase{"Custom100", 0x100, "Port: 0100", "select -1 100"},
                      PortTextCase{"Custom2BC", 0x2BC, "Port: 02BC", "select -1 2BC"},
                      PortTextCase{"Custom10", 0x010, "Port: 0010", "select -1 010"},
                      PortTextCase{"NegativeD010", 0xD010, "Port: FFFFD010", "select -1 FFFFD010"}),
    [](const auto& info) { return std::string(info.param.name); });

// Five items, the last empty; item 0 chooses port 0, the USB board, and the empty item or -1
// choose no port.
TEST(PortSelectorItems, ItemsAndThePortsTheyChoose) {
    EXPECT_THAT(kPortSelectorItems,
                ElementsAre("USB", "LPT1 (378)", "LPT2 (278)", "LPT3 (3BC)", ""));
    EXPECT_EQ(PortOfSelectorItem(0), 0);
    EXPECT_EQ(PortOfSelectorItem(1), 0x378);
    EXPECT_EQ(PortOfSelectorItem(2), 0x278);
    EXPECT_EQ(PortOfSelectorItem(3), 0x3BC);
    EXPECT_EQ(PortOfSelectorItem(4), std::nullopt);
    EXPECT_EQ(PortOfSelectorItem(-1), std::nullopt);
}

// Port = 0: the USB relay board.
class UsbPortTest : public SimulatedPortTest {
  protected:
    // Connects with or without the board, then empties both records so a test sees only what
    // follows.
    void SelectUsb(bool board_present) {
        board_.present = board_present;
        output_.SetPort(0);
        output_.ConnectPort();
        views_.Clear();
        board_.ClearCalls();
    }
};

// Only the label changes for USB; no selector event is recorded, and OutputConnected follows the
// board's presence.
TEST_F(UsbPortTest, LabelShowsWhetherTheBoardIsConnectedAndLeavesTheSelector) {
    for (bool present : {true, false}) {
        board_.present = present;
        output_.SetPort(0);
        views_.Clear();

        output_.ConnectPort();

        EXPECT_THAT(views_.Events(), ElementsAre(present ? "label Port: USB (connected)"
                                                         : "label Port: USB (no Device)"));
        EXPECT_EQ(output_.OutputConnected(), present);
    }
}

TEST_F(UsbPortTest, ConnectingSendsNoStateAndChangesGoOnlyToAConnectedBoard) {
    // Kept in the state, but with no output open nothing is written, and connecting itself sends
    // no state.
    output_.SetRelayState(0x0005);  // before the connect: no output open
    board_.present = true;
    output_.SetPort(0);
    output_.ConnectPort();
    EXPECT_THAT(board_.Calls(), ElementsAre("connect"));

    // Only bit 8 changes, yet the unchanged relay byte 05 is still written.
    output_.ApplyToRelays(0xFFFF0100);  // bit 8 changes, the relay byte does not
    output_.ApplyToRelays(PatternAllOn);
    EXPECT_THAT(board_.Calls(), ElementsAre("connect", "write 05", "write FF"));

    // Reconnected with no board: changes reach the views, showing 0, but no call reaches the
    // board.
    SelectUsb(false);
    output_.ApplyToRelays(PatternAllOff);
    EXPECT_THAT(board_.Calls(), ElementsAre());
    EXPECT_EQ(views_.LastShownState(), 0);
}

TEST_F(UsbPortTest, DeviceChangeResendsTheStateWhenTheBoardAnswersTheProbe) {
    SelectUsb(true);
    board_.answers = true;

    // The board answers the probe, so it stays connected and the relay byte, 00 here, is written
    // again without a new label.
    output_.DeviceChange();

    EXPECT_THAT(board_.Calls(), ElementsAre("probe", "write 00"));
    EXPECT_THAT(views_.Events(), ElementsAre()) << "no reconnect, no label";
}

TEST_F(UsbPortTest, DeviceChangeDropsABoardThatMissesTheProbeAndSearchesAgain) {
    SelectUsb(true);
    board_.answers = false;
    board_.present = false;  // unplugged

    // A missed probe drops the handle and runs a fresh connect, which finds no board.
    output_.DeviceChange();

    EXPECT_THAT(board_.Calls(), ElementsAre("probe", "drop", "connect"));
    EXPECT_THAT(views_.Events(), ElementsAre("label Port: USB (no Device)"));
}

TEST_F(UsbPortTest, DeviceChangeWithoutABoardSearchesAgain) {
    SelectUsb(false);
    board_.present = true;  // plugged in

    // With no board connected there is no probe, only a new connect.
    output_.DeviceChange();

    EXPECT_THAT(board_.Calls(), ElementsAre("connect"));
    EXPECT_THAT(views_.Events(), ElementsAre("label Port: USB (connected)"));
}

TEST_F(UsbPortTest, SelectingAParallelPortClosesTheBoard) {
    SelectUsb(true);

    // Item 1 is LPT1: the board is closed first and later changes go to register 0x378.
    output_.ComboBox1Change(1);

    EXPECT_EQ(board_.Calls().front(), "close");
    EXPECT_FALSE(board_.Connected());
    output_.ApplyToRelays(PatternAllOn);
    EXPECT_EQ(board_.Calls().size(), 1u) << "nothing written to the board";
    EXPECT_EQ(Register(0x378), 0xFFFF);
}

}  // namespace
}  // namespace lexaro::testing
