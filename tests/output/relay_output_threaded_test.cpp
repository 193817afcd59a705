// Firings of the timer thread and manual changes on the user-interface thread at once: the
// writes never interleave, and the last value on the port is the relay state.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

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

}  // namespace
}  // namespace lexaro::testing
