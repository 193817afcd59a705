/*
 * Shows error boxes for any thread. A call on the owning thread shows the box at once. A call from
 * another thread queues the box, wakes the owning thread through wake_, and blocks until
 * ShowPending has shown and closed the box or the notifier is being destroyed. Commands given to
 * RunWhenNoBoxIsOpen wait while such a box is open and run in order once boxes_open_ is back to
 * zero.
 */
#include "ui/QtNotifier.h"

#include <QMessageBox>
#include <QThread>

namespace lexaro {

QtNotifier::QtNotifier(ShowBox show, QObject* parent)
    : QObject(parent), show_(std::move(show)), wake_([this] { ShowPending(); }) {
    if (!show_) {
        show_ = [](const QString& caption, const QString& text) {
            QMessageBox::critical(nullptr, caption, text);
        };
    }
}

QtNotifier::~QtNotifier() {
    std::lock_guard lock(mutex_);
    shutting_down_ = true;
    closed_.notify_all();
}

void QtNotifier::ShowMessage(const std::string& caption, const std::string& text) {
    auto box = std::make_shared<PendingBox>();
    box->caption = QString::fromStdString(caption);
    box->text = QString::fromStdString(text);
    if (QThread::currentThread() == thread()) {
        show_(box->caption, box->text);
        return;
    }
    std::unique_lock lock(mutex_);
    pending_.push_back(box);
    wake_.Signal();
    closed_.wait(lock, [&] { return box->closed || shutting_down_; });
}

void QtNotifier::ShowPending() {
    for (;;) {
        std::shared_ptr<PendingBox> box;
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty()) return;
            box = pending_.front();
            pending_.pop_front();
        }
        ++boxes_open_;
        // The box is shown without the lock held, so other threads can keep queueing boxes while
        // it is open.
        show_(box->caption, box->text);
        --boxes_open_;
        {
            std::lock_guard lock(mutex_);
            box->closed = true;
            closed_.notify_all();
        }
        // The waiting caller was released by the notify above, so held commands run only after
        // their box's caller has gone on.
        if (boxes_open_ == 0) RunCommandsAfterBoxes();
    }
}

void QtNotifier::RunWhenNoBoxIsOpen(std::function<void()> command) {
    if (boxes_open_ == 0) {
        command();
        return;
    }
    after_boxes_.push_back(std::move(command));
}

void QtNotifier::RunCommandsAfterBoxes() {
    while (!after_boxes_.empty()) {
        std::function<void()> command = std::move(after_boxes_.front());
        after_boxes_.pop_front();
        command();
    }
}

}  // namespace lexaro
