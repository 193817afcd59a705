#include "ui/StopRequest.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QWidget>

namespace lexaro {
namespace {

bool stop_requested = false;

}  // namespace

void RequestStop() {
    stop_requested = true;
    // Boxes and dialogs open one inside another: each is closed, and its exec returns once
    // the handler of the signal has.
    QList<QPointer<QDialog>> open;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog && dialog->isVisible() && dialog->isModal()) open << dialog;
    }
    for (const QPointer<QDialog>& dialog : open) {
        if (dialog) dialog->reject();
    }
}

bool StopRequested() {
    return stop_requested;
}

}  // namespace lexaro
