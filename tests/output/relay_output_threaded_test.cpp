// Firings of the timer thread and manual changes on the user-interface thread at once: the
// writes never interleave, and the last value on the port is the relay state.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/event_pump.h"
#include "scheduling/tTProg.h"
#include "simulated_port_fixture.h"

namespace lexaro::testing {
namespace {

using ThreadedRelayOutputTest = SimulatedPortTest;

TEST_F(ThreadedRelayOutputTest, TimerFiringsAndManualChangesLeaveTheStateOnThePort) {
    output_.ConnectPort();
    ASSERT_TRUE(output_.PortLibraryLoaded());

    TlxProgram program;
    std::atomic<int> firings{0};
    program.SetOnStep([&](PatternWord word) {
        output_.ApplyToRelays(word);
        ++firings;
    });
    // Four entries repeating every millisecond, for ever.
    for (PatternWord word : {PatternWord{0xFFFF0001}, PatternWord{0xFFFD0002},
                             PatternWord{0xFFFD0000}, PatternWord{0xFF0F0050}}) {
        ProgramEntry& entry = program.Append();
        entry.Pattern = word;
        entry.Interval = 0.001;
        entry.Iterations = 0;
    }
    program.StartRun();

    // Manual changes on this thread until the timer thread has fired often enough.
    const PatternWord manual[] = {PatternAllOn, PatternAllOff, PatternToggleAll, 0xFF7F0080};
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int changes = 0;
    while ((firings < 500 || changes < 2000) && std::chrono::steady_clock::now() < give_up) {
        if (changes % 3 == 0) {
            output_.SetRelayState(output_.RelayState() ^ (1u << (changes % 8)));  // a strip click
        } else {
            output_.ApplyToRelays(manual[changes % 4]);
        }
        ++changes;
    }
    program.StopRun();
    output_.ApplyToRelays(0xFFFF0010);  // one more change after the run

    ASSERT_GE(firings, 500);
    const RelayWord state = output_.RelayState();
    EXPECT_EQ(Register(0x378), 0xFF00 | (state & 0xFF));
    EXPECT_EQ(views_.LastShownState(), state) << "the strip shows the last change";
}

// The window's message pump: its event loop would show and close the box that the timer thread
// is waiting for.
std::atomic<bool> box_closed{false};
void ShowPendingBox() {
    box_closed = true;
}

// A board whose write on the timer thread raises an error box and waits until it is closed.
class BoardWithErrorBox final : public RelayBoard {
  public:
    void ConnectBoard() override {}
    void CloseBoard() override {}
    bool Connected() const override { return true; }
    bool ProbeBoard() override { return true; }
    void DropHandle() override {}
    void WriteRelays(std::uint8_t relay_byte) override {
        if (relay_byte == 0xFF) {
            in_write = true;
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!box_closed && std::chrono::steady_clock::now() < give_up) {
                std::this_thread::yield();
            }
        }
        writes.push_back(relay_byte);
    }
    std::atomic<bool> in_write{false};
    std::vector<std::uint8_t> writes;  // under the output's lock
};

TEST(RelayOutputLock, TheUserInterfaceKeepsItsEventsTurningWhileTheTimerThreadWrites) {
    BoardWithErrorBox board;
    NoRelayViews views;
    RelayOutput output(board, views, LibrarySearch{}, nullptr);
    output.SetPort(0);
    InstallEventPump(ShowPendingBox);

    std::thread timer_thread([&] { output.ApplyToRelays(PatternAllOn); });
    while (!board.in_write) std::this_thread::yield();
    output.ApplyToRelays(PatternAllOff);  // waits for the lock, letting the box be closed
    timer_thread.join();
    InstallEventPump(nullptr);

    EXPECT_TRUE(box_closed) << "the box was closed by the waiting thread's event loop";
    EXPECT_EQ(board.writes, (std::vector<std::uint8_t>{0xFF, 0x00}));
    EXPECT_EQ(output.RelayState(), 0);
}

}  // namespace
}  // namespace lexaro::testing
