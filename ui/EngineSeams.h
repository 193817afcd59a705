#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "output/relay_views.h"
#include "platform/notifier.h"
#include "platform/uevent_watcher.h"

namespace lexaro {

// The Qt side of the engine's seams: how the timer thread's view updates, error boxes, waits,
// hot-plug messages and stop signals reach the window on the user-interface thread.

// Wakes the UI thread from any thread: an eventfd watched by the UI thread's event loop. The
// hand-over is a write and a read of one descriptor, which ThreadSanitizer sees (Qt's own event
// queue is invisible to it), and the waking thread allocates nothing.
class CrossThreadWake {
  public:
    // Calls handler on the creating thread's event loop after one or more Signal()s.
    explicit CrossThreadWake(std::function<void()> handler);
    ~CrossThreadWake();
    CrossThreadWake(const CrossThreadWake&) = delete;
    CrossThreadWake& operator=(const CrossThreadWake&) = delete;
    // Safe from any thread.
    void Signal();

  private:
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> handler_;
};

// The window's part of the relay views. Any thread may call in; the values are kept in atomics
// (or under a small lock) and one queued call carries them to the UI thread. Updates are
// coalesced: at most one flush per frame (16 ms), each showing the latest values, so a program
// firing every millisecond costs the UI thread about 60 flushes a second and never makes the
// timer thread wait.
class QtRelayViews final : public QObject, public RelayViews {
  public:
    struct Targets {
        std::function<void(RelayWord)> show_relay_state;
        // The label's text, and what to do when it names a problem (empty otherwise).
        std::function<void(const QString& text, const QString& remedy)> show_port_label;
        std::function<void(int item, const QString& text)> show_port_selection;
        std::function<void()> repaint_grid;
    };

    // Lives on the thread that creates it (the UI thread).
    explicit QtRelayViews(QObject* parent = nullptr);
    // The window's controls; set before the first update arrives.
    void SetTargets(Targets targets);

    void ShowRelayState(RelayWord state) override;
    void ShowPortLabel(const std::string& text) override;
    void ShowPortProblem(const std::optional<PortProblem>& problem) override;
    void ShowPortSelection(int item, const std::string& text) override;
    void RepaintGrid() override;

    // Flushes queued so far on the UI thread (tests and the frame timer).
    int FlushCount() const { return flush_count_.load(); }

  private:
    enum Pending : unsigned { kState = 1, kLabel = 2, kSelection = 4, kGrid = 8 };
    void Request(unsigned what);
    void Flush();
    void FrameEnded();

    Targets targets_;
    std::atomic<unsigned> pending_{0};
    // A flush is queued, or a frame since the last one has not ended yet.
    std::atomic<bool> scheduled_{false};
    std::atomic<RelayWord> relay_state_{0};
    std::mutex texts_mutex_;
    QString port_label_;
    // The problem's label and remedy in place of port_label_; empty when there is none.
    QString problem_label_;
    QString problem_remedy_;
    int selector_item_ = 0;
    QString selector_text_;
    QTimer frame_;
    std::atomic<int> flush_count_{0};
    CrossThreadWake wake_;
};

// Error boxes as modal message boxes on the UI thread. A caller on another thread (the timer
// thread after a failed board write) waits until the box has been closed; the UI thread shows
// it when its event loop turns, also while it waits for that thread in a stop (the engine's
// waits let the loop turn through the installed pump).
class QtNotifier final : public QObject, public Notifier {
  public:
    // The function that shows a box on the UI thread; QMessageBox::critical by default (tests
    // put a recorder in its place).
    using ShowBox = std::function<void(const QString& caption, const QString& text)>;
    explicit QtNotifier(ShowBox show = {}, QObject* parent = nullptr);
    // Releases callers still waiting for a box that will never be shown.
    ~QtNotifier() override;

    void ShowMessage(const std::string& caption, const std::string& text) override;

    // Runs command at once, or, while a box another thread waits for is open, right after that
    // box has been closed and its caller let go. The UI thread must not wait for that thread
    // (a Stop waits for the timer thread's handler) under the box: the box's own loop is
    // further down the stack and could never return. Commands keep their order. On the UI
    // thread only.
    void RunWhenNoBoxIsOpen(std::function<void()> command);

  private:
    struct PendingBox {
        QString caption;
        QString text;
        bool closed = false;
    };
    // On the UI thread: shows the boxes asked for by other threads, in order.
    void ShowPending();
    void RunCommandsAfterBoxes();

    ShowBox show_;
    std::mutex mutex_;
    std::condition_variable closed_;
    std::deque<std::shared_ptr<PendingBox>> pending_;
    bool shutting_down_ = false;
    // UI thread only: the boxes for other threads open now, and the commands waiting for them.
    int boxes_open_ = 0;
    std::deque<std::function<void()>> after_boxes_;
    CrossThreadWake wake_;
};

// Installs the event pump that the engine calls while the UI thread waits for the timer thread
// (a stop, the relay output's lock): posted events are delivered and sockets served, user input
// is held back so manual changes keep their order. Removed again on destruction.
class ScopedQtMessagePump {
  public:
    ScopedQtMessagePump();
    ~ScopedQtMessagePump();
    ScopedQtMessagePump(const ScopedQtMessagePump&) = delete;
    ScopedQtMessagePump& operator=(const ScopedQtMessagePump&) = delete;
};

// The uevent watcher on the event loop: every hidraw add or remove calls the handler (the
// window's device-change handler).
class DeviceChangeNotifier final : public QObject {
  public:
    DeviceChangeNotifier(std::function<void()> handler, QObject* parent = nullptr);
    bool Watching() const { return watcher_.IsOpen(); }
    // Why hot-plug goes unnoticed when not watching.
    std::string Error() const { return watcher_.Error().Text(); }

  private:
    UeventWatcher watcher_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> handler_;
};

// SIGTERM, SIGINT and SIGHUP as a call of the handler on the event loop. The signal handler
// only writes a byte to a pipe (async-signal-safe); the read end is watched by the loop. One
// per process.
class StopSignalNotifier final : public QObject {
  public:
    StopSignalNotifier(std::function<void(int signal)> handler, QObject* parent = nullptr);
    ~StopSignalNotifier() override;
    bool Ok() const { return read_fd_ >= 0; }

  private:
    int read_fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void(int)> handler_;
};

}  // namespace lexaro
