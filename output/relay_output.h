#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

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
// thread (everything else) both call in. One recursive lock makes compare, store and write one
// step, keeps writes of the two threads apart and keeps a probe or a reconnect away from a
// write; RelayState and Port can be read without it. Views are called under the lock (see
// RelayViews). Error boxes are shown with the lock released. On the pump thread (see
// event_pump.h) a wait for the lock turns the event loop, so a box that the timer thread raises
// while it holds the lock (a failed board write) can be shown and closed.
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

    // The only way RelayState changes: an equal value writes nothing and shows nothing;
    // otherwise the value is stored, written (OutputState) and shown on the status strip.
    void SetRelayState(RelayWord value);
    // The pattern rule applied to RelayState, then SetRelayState; the grid is repainted whether
    // or not the state changed.
    void ApplyToRelays(PatternWord word);
    // Writes RelayState to the selected output when it is open; otherwise nothing happens.
    void OutputState();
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
    using Lock = std::unique_lock<std::recursive_mutex>;
    Lock LockOutput() const;
    // ConnectPort's work under the lock; false when the port library failed to load.
    bool ConnectUnderLock();
    void ShowLoadError();

    RelayBoard& board_;
    RelayViews& views_;
    Notifier* notifier_;
    ParallelPort parallel_;

    mutable std::recursive_mutex mutex_;
    std::atomic<RelayWord> RelayState_{0};
    std::atomic<std::int16_t> Port_{kDefaultPort};
};

}  // namespace lexaro
