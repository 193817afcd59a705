#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "output/parallel_port.h"
#include "output/port_texts.h"
#include "output/relay_board.h"
#include "output/relay_views.h"
#include "platform/notifier.h"
#include "scheduling/pattern.h"

namespace lexaro {

// The relay state and the selected output. Every way of switching relays ends here: the state
// is compared, stored and written to the output selected by Port (0 = the USB relay board, any
// other value the base address of a parallel port) only when it changes.
//
// Threads: the timer thread (scheduled firings through ApplyToRelays) and the user-interface
// thread (everything else) both call in. One lock makes compare, store and write one step, keeps
// writes of the two threads apart and keeps a probe or a reconnect away from a write; RelayState
// and Port can be read without it. Views are called under the lock (see RelayViews). The lock is
// held only for the outputs' own bounded waits, not for the board search: an error box (a failed
// board write, the port library that did not load) is shown after it has been let go, on the thread
// that met the error, so the other thread never waits for the user.
class RelayOutput {
  public:
    // board and views must outlive the object. notifier none: the process's current notifier.
    RelayOutput(RelayBoard& board, RelayViews& views,
                LibrarySearch search = ExecutableFirstSearch(), Notifier* notifier = nullptr);
    // Closes the board and frees the port library; the relays are not switched.
    ~RelayOutput();
    RelayOutput(const RelayOutput&) = delete;
    RelayOutput& operator=(const RelayOutput&) = delete;

    RelayWord RelayState() const { return RelayState_.load(); }
    std::int16_t Port() const { return Port_.load(); }
    // Start-up: the saved Port, before the first ConnectPort. Opens nothing.
    void SetPort(std::int16_t port) { Port_.store(port); }
    bool PortLibraryLoaded() const;
    // The output that Port selects is open: the board is connected (Port 0) or the port
    // library is loaded (any other Port).
    bool OutputConnected() const;
    // Why the port library failed to load last time (the loader's text); empty before.
    std::string PortLibraryError() const;

    // These three return false when a write to the output failed (its error box has been shown);
    // RelayState keeps the new value all the same.
    //
    // The only way RelayState changes: an equal value writes nothing and shows nothing;
    // otherwise the value is stored, written (OutputState) and shown on the status strip.
    bool SetRelayState(RelayWord value);
    // The pattern rule applied to RelayState, then SetRelayState; the grid is repainted whether
    // or not the state changed.
    bool ApplyToRelays(PatternWord word);
    // Writes RelayState to the selected output when it is open; otherwise nothing happens.
    bool OutputState();
    // Closes what is open, opens what Port selects and shows the label and the selector.
    void ConnectPort();
    // The port selector's change event: items 0 to 3 choose Port and connect; any other index
    // (the empty fifth item, no selection) changes nothing.
    void ComboBox1Change(int index);
    // The system's device-change notification: a connected board is probed (and sent the state
    // again when it answers, dropped when it does not); when no board is connected now,
    // ConnectPort.
    void DeviceChange();
    // Shutdown: closes the board handle and frees the port library.
    void CloseOutputs();

  private:
    using Lock = std::unique_lock<std::mutex>;
    using ErrorBoxes = std::vector<ErrorBox>;
    // The steps under the lock; each adds the boxes of its failures, to be shown afterwards.
    void SetRelayStateLocked(RelayWord value, ErrorBoxes& boxes);
    void OutputStateLocked(ErrorBoxes& boxes);
    void ConnectParallelLocked(ErrorBoxes& boxes);
    void ConnectUsb(ErrorBoxes& boxes);
    // Shows the boxes (with the lock let go); true when there were none.
    bool ShowBoxes(const ErrorBoxes& boxes);

    RelayBoard& board_;
    RelayViews& views_;
    Notifier* notifier_;
    ParallelPort parallel_;

    mutable std::mutex mutex_;
    std::atomic<RelayWord> RelayState_{0};
    std::atomic<std::int16_t> Port_{kDefaultPort};
};

}  // namespace lexaro
