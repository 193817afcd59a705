// Firings of the timer thread and manual changes on the user-interface thread at once: the
// writes never interleave, and the last value on the port is the relay state.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "output/usb_board.h"
#include "scheduling/tTProg.h"
#include "simulated_port_fixture.h"
#include "tests/support/fake_hidraw_tree.h"
#include "tests/support/test_log_viewer.h"
#include "tests/support/watchdog.h"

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

// An error box that stays open: the first box shown waits until Close (or 20 s), as a modal box
// waits for the user; an action may run inside it, as F12 reaches the window from a box's own
// event loop. Later boxes are only counted.
class OpenBoxNotifier final : public Notifier {
  public:
    std::function<void()> while_open;

    void ShowMessage(const std::string& caption, const std::string&) override {
        std::unique_lock lock(mutex_);
        captions_.push_back(caption);
        if (captions_.size() > 1) return;
        open_ = true;
        changed_.notify_all();
        if (while_open) {
            lock.unlock();
            while_open();
            lock.lock();
        }
        changed_.wait_for(lock, std::chrono::seconds(20), [this] { return closed_; });
        open_ = false;
    }
    void WaitUntilOpen() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return open_; });
    }
    bool Open() {
        std::lock_guard lock(mutex_);
        return open_;
    }
    void Close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }
    std::vector<std::string> Captions() {
        std::lock_guard lock(mutex_);
        return captions_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> captions_;
    bool open_ = false;
    bool closed_ = false;
};

// The USB board behind a FIFO that takes no more reports: every write fails after its waits and
// raises the box "Error WriteFile()".
class HungBoardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = InstallNotifier(&boxes_);
        tree_.AddBoard(0, test::FakeHidrawTree::Node::kFifo);
        output_.SetPort(kPortUsb);
        output_.ConnectPort();
        ASSERT_TRUE(output_.OutputConnected());
        tree_.FillFifo(0);
    }
    void TearDown() override {
        boxes_.Close();
        InstallNotifier(previous_);
    }

    test::FakeHidrawTree tree_;
    OpenBoxNotifier boxes_;
    Notifier* previous_ = nullptr;
    UsbBoard board_;
    NoRelayViews views_;
    RelayOutput output_{board_, views_, LibrarySearch{}, nullptr};
};

TEST_F(HungBoardTest, AnOpenErrorBoxKeepsNoOtherWriteWaiting) {
    std::thread ui([&] { output_.ApplyToRelays(PatternAllOn); });
    boxes_.WaitUntilOpen();
    // The timer thread's firing: its own write fails too, but it does not wait for the user.
    output_.ApplyToRelays(PatternAllOff);
    const bool box_still_open = boxes_.Open();
    boxes_.Close();
    ui.join();
    EXPECT_TRUE(box_still_open) << "the second write waited until the first box was closed";
    EXPECT_EQ(boxes_.Captions(),
              (std::vector<std::string>{"Error WriteFile()", "Error WriteFile()"}));
}

TEST_F(HungBoardTest, AStopGivenInsideAnErrorBoxReturns) {
    TlxProgram program;
    std::atomic<bool> firing{false};
    program.SetOnStep([&](PatternWord word) {
        firing = true;
        output_.ApplyToRelays(word);
    });
    program.Append().Pattern = PatternToggleAll;
    std::atomic<bool> stopped{false};
    boxes_.while_open = [&] {
        // F12 in the box: a Stop while the firing's write is under way on the timer thread.
        program.StartRun();
        while (!firing) std::this_thread::yield();
        test_support::Watchdog watchdog(std::chrono::seconds(30), "StopRun inside an error box");
        program.StopRun();
        stopped = true;
        boxes_.Close();
    };
    output_.ApplyToRelays(PatternAllOn);
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(program.Running());
}

// A debug viewer whose block is full and which never answers makes every log line of the board
// search wait its full second. Meanwhile a firing's change goes through at once.
TEST(RelayOutputSearch, AChangeDuringABoardSearchDoesNotWaitForIt) {
    test::FakeHidrawTree tree;  // no board: the search logs its start and its end
    test::TestLogViewer viewer({.used = 16368, .on_send = test::TestLogViewer::OnSend::kNoAnswer});
    UsbBoard board;
    NoRelayViews views;
    RelayOutput output(board, views, LibrarySearch{}, nullptr);
    output.SetPort(kPortUsb);

    std::thread ui([&] { output.ConnectPort(); });
    while (viewer.Sends() == 0) std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    output.ApplyToRelays(PatternAllOn);
    const auto waited = std::chrono::steady_clock::now() - start;
    const bool search_under_way = viewer.Sends() < 2;
    ui.join();
    EXPECT_TRUE(search_under_way) << "the change waited for the search";
    EXPECT_LT(waited, std::chrono::milliseconds(500));
    EXPECT_EQ(output.RelayState(), 0xFF);
}

}  // namespace
}  // namespace lexaro::testing
