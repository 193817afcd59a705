// The relay state and the parallel port through the real loader and the simulated port-access
// library, installed in a folder of the test's own.

#include "output/relay_output.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "simulated_port_fixture.h"

namespace lexaro::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::uint16_t kSentinel = 0xA5A5;

using ParallelPortTest = SimulatedPortTest;

TEST_F(ParallelPortTest, LoadingInitialisesStatusAndControlAndReadsZeroWithoutWriting) {
    SetRegister(0x378, 0x0000);
    SetRegister(0x379, kSentinel);
    SetRegister(0x37A, kSentinel);

    output_.ConnectPort();

    EXPECT_TRUE(output_.PortLibraryLoaded());
    EXPECT_TRUE(output_.OutputConnected());
    EXPECT_EQ(Register(0x379), 0);
    EXPECT_EQ(Register(0x37A), 0);
    EXPECT_EQ(Register(0x378), 0) << "an equal read-back writes nothing";
    EXPECT_EQ(output_.RelayState(), 0);
    EXPECT_THAT(views_.Events(), ElementsAre("label Port: LPT1 (0378)", "select 1 LPT1 (378)"));
    EXPECT_EQ(BoxCount(), 0);
    EXPECT_THAT(board_.Calls(), ElementsAre("close"));
}

TEST_F(ParallelPortTest, ReadBackBecomesTheStateAndIsWrittenBackWithHighByteFF) {
    SetRegister(0x378, 0x0081);

    output_.ConnectPort();

    EXPECT_EQ(output_.RelayState(), 0x81);
    EXPECT_EQ(Register(0x378), 0xFF81);
    EXPECT_THAT(views_.Events(),
                ElementsAre("state 0081", "label Port: LPT1 (0378)", "select 1 LPT1 (378)"));
}

TEST_F(ParallelPortTest, OnlyAChangeOfTheStateWrites) {
    output_.ConnectPort();
    views_.Clear();

    struct Step {
        const char* what;
        std::function<void()> act;
        bool writes;
        RelayWord state_after;
    };
    const Step steps[] = {
        {"all off on 0", [&] { output_.ApplyToRelays(PatternAllOff); }, false, 0x0000},
        {"keep all", [&] { output_.ApplyToRelays(PatternKeepAll); }, false, 0x0000},
        {"high half FFFF, low half 0", [&] { output_.ApplyToRelays(0xFFFF0000); }, false, 0x0000},
        {"toggle relay 1", [&] { output_.ApplyToRelays(0xFFFF0001); }, true, 0x0001},
        {"the same toggle again", [&] { output_.ApplyToRelays(0xFFFF0001); }, true, 0x0000},
        {"equal value set directly", [&] { output_.SetRelayState(0x0000); }, false, 0x0000},
        {"strip click on relay 3", [&] { output_.SetRelayState(output_.RelayState() ^ 0x04); },
         true, 0x0004},
        {"relays 1 and 3 on", [&] { output_.ApplyToRelays(0xFFFA0005); }, true, 0x0005},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        SetRegister(0x378, kSentinel);
        step.act();
        EXPECT_EQ(output_.RelayState(), step.state_after);
        EXPECT_EQ(Register(0x378), step.writes ? 0xFF00 | step.state_after : kSentinel);
    }
    // Every ApplyToRelays repaints the grid, changed or not; the strip shows each change.
    EXPECT_THAT(views_.Events(),
                ElementsAre("repaint", "repaint", "repaint", "state 0001", "repaint", "state 0000",
                            "repaint", "state 0004", "state 0005", "repaint"));
}

TEST_F(ParallelPortTest, SwitchingBetweenParallelPortsWritesNothingUntilTheNextChange) {
    output_.ConnectPort();
    for (std::uint16_t r : {0x378, 0x379, 0x37A, 0x278, 0x279, 0x27A}) SetRegister(r, kSentinel);

    output_.ComboBox1Change(2);

    EXPECT_EQ(output_.Port(), 0x278);
    EXPECT_EQ(views_.LastLabel(), "Port: LPT2 (0278)");
    for (std::uint16_t r : {0x378, 0x379, 0x37A, 0x278, 0x279, 0x27A}) {
        EXPECT_EQ(Register(r), kSentinel) << std::hex << r;
    }

    output_.ApplyToRelays(PatternAllOn);

    EXPECT_EQ(Register(0x278), 0xFFFF);
    for (std::uint16_t r : {0x378, 0x379, 0x37A, 0x279, 0x27A}) {
        EXPECT_EQ(Register(r), kSentinel) << "no initialisation at the new base " << std::hex << r;
    }
}

TEST_F(ParallelPortTest, SwitchingToUsbFreesTheLibraryAndSwitchingBackLoadsItAgain) {
    output_.ConnectPort();
    output_.ApplyToRelays(PatternAllOn);

    output_.ComboBox1Change(0);
    EXPECT_FALSE(output_.PortLibraryLoaded());
    EXPECT_EQ(views_.LastLabel(), "Port: USB (connected)");
    SetRegister(0x378, 0x0003);
    SetRegister(0x37A, kSentinel);
    output_.ApplyToRelays(PatternAllOff);  // goes to the board, not to the port
    EXPECT_EQ(Register(0x378), 0x0003);
    EXPECT_EQ(board_.Calls().back(), "write 00");

    output_.ComboBox1Change(1);

    EXPECT_TRUE(output_.PortLibraryLoaded());
    EXPECT_EQ(Register(0x37A), 0) << "initialised again";
    EXPECT_EQ(output_.RelayState(), 0x0003) << "read back again";
    EXPECT_EQ(Register(0x378), 0xFF03);
}

TEST_F(ParallelPortTest, TheEmptyItemAndNoSelectionChangeNothing) {
    output_.ConnectPort();
    views_.Clear();
    board_.ClearCalls();
    SetRegister(0x378, kSentinel);

    for (int index : {4, -1, 5}) output_.ComboBox1Change(index);

    EXPECT_EQ(output_.Port(), 0x378);
    EXPECT_TRUE(output_.PortLibraryLoaded());
    EXPECT_THAT(views_.Events(), IsEmpty());
    EXPECT_THAT(board_.Calls(), IsEmpty());
    EXPECT_EQ(Register(0x378), kSentinel);
    EXPECT_EQ(BoxCount(), 0);
}

TEST_F(ParallelPortTest, DeviceChangeWithTheLibraryLoadedOnlyShowsLabelAndSelectorAgain) {
    output_.ConnectPort();
    views_.Clear();
    for (std::uint16_t r : {0x378, 0x379, 0x37A}) SetRegister(r, kSentinel);

    output_.DeviceChange();

    EXPECT_THAT(views_.Events(), ElementsAre("label Port: LPT1 (0378)", "select 1 LPT1 (378)"));
    for (std::uint16_t r : {0x378, 0x379, 0x37A}) EXPECT_EQ(Register(r), kSentinel);
}

// The port-access library is missing from the program's folder.
class MissingLibraryTest : public SimulatedPortTest {
  protected:
    MissingLibraryTest() { std::filesystem::remove(AppFolder() / "libinpout32.so"); }
};

TEST_F(MissingLibraryTest, EveryParallelConnectShowsTheBoxAgainAndChangesAreOnlyShown) {
    output_.ConnectPort();
    output_.ComboBox1Change(2);
    output_.DeviceChange();

    const auto boxes = notifier_.Messages();
    ASSERT_EQ(boxes.size(), 3u);
    for (const auto& box : boxes) {
        EXPECT_EQ(box.caption, "Error");
        EXPECT_EQ(box.text, "Could not load libinpout32.so (looked for in " + AppFolder().string() +
                                "). This Application won't be able to access the parallel port");
    }
    EXPECT_FALSE(output_.PortLibraryLoaded());
    EXPECT_FALSE(output_.OutputConnected());
    EXPECT_NE(output_.PortLibraryError().find("libinpout32.so"), std::string::npos)
        << output_.PortLibraryError();
    EXPECT_EQ(views_.LastLabel(), "Port: LPT2 (0278)");

    output_.ApplyToRelays(PatternAllOn);
    EXPECT_EQ(output_.RelayState(), 0x00FF);
    EXPECT_EQ(views_.LastShownState(), 0x00FF);
    EXPECT_FALSE(std::filesystem::exists(registers_)) << "nothing reached a port";
}

TEST_F(MissingLibraryTest, ALibraryWithoutOut32CountsAsMissing) {
    InstallLibrary(LEXARO_TEST_NO_OUT32_DIR, "libinpout32.so", AppFolder());

    output_.ConnectPort();

    EXPECT_FALSE(output_.PortLibraryLoaded());
    EXPECT_EQ(BoxCount(), 1);
    EXPECT_NE(output_.PortLibraryError().find("Out32"), std::string::npos)
        << output_.PortLibraryError();

    InstallLibrary(SimulatedLibraryFolder(), "libinpout32.so", AppFolder());
    output_.ConnectPort();
    EXPECT_TRUE(output_.PortLibraryLoaded());
    EXPECT_EQ(output_.PortLibraryError(), "") << "a load that succeeds leaves no reason behind";
}

TEST_F(ParallelPortTest, ALibraryThatCannotReachThePortIsNamedAfterTheLabel) {
    unsetenv("LEXARO_SIMPORT");  // the simulated library refuses: no register file
    output_.ConnectPort();
    EXPECT_TRUE(output_.PortLibraryLoaded());
    EXPECT_THAT(views_.Events(),
                ElementsAre("label Port: LPT1 (0378)",
                            "problem LPT1 (0378): no register file (LEXARO_SIMPORT)",
                            "select 1 LPT1 (378)"));
    EXPECT_EQ(BoxCount(), 0) << "the window, not the output, tells the user what to do";

    setenv("LEXARO_SIMPORT", registers_.c_str(), 1);
    views_.Clear();
    output_.ComboBox1Change(2);
    EXPECT_THAT(views_.Events(), ElementsAre("label Port: LPT2 (0278)", "select 2 LPT2 (278)"));
}

}  // namespace
}  // namespace lexaro::testing
