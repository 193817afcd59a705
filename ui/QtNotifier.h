#pragma once

#include <QObject>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/notifier.h"
#include "ui/CrossThreadWake.h"

namespace lexaro {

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

}  // namespace lexaro
