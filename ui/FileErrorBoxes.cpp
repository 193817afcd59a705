/*
 * Runs a load or save while holding back the error boxes it raises on the calling thread, then
 * shows each held box with the system's reason and advice added. HeldBoxes is put in front of the
 * current notifier for the call and passes on boxes from other threads at once. The previous
 * notifier is put back before the held boxes are shown, including when the call throws.
 */
#include "ui/FileErrorBoxes.h"

#include <QFileInfo>
#include <QThread>
#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/notifier.h"

namespace lexaro {
namespace {

// Keeps the boxes of the calling thread; passes the others on.
class HeldBoxes final : public Notifier {
  public:
    // The thread is recorded at construction; boxes raised on it are held, and all others go to
    // next_.
    explicit HeldBoxes(Notifier& next) : next_(next), thread_(QThread::currentThread()) {}
    void ShowMessage(const std::string& caption, const std::string& text) override {
        if (QThread::currentThread() != thread_) {
            next_.ShowMessage(caption, text);
            return;
        }
        held_.push_back({caption, text});
    }
    const std::vector<ErrorBox>& Held() const { return held_; }

  private:
    Notifier& next_;
    QThread* const thread_;
    std::vector<ErrorBox> held_;
};

// Errors without a remedy give an empty text, and no advice line is added.
QString WhatToDo(int error_number) {
    switch (error_number) {
        case ENOENT:
            return "Check the name: the file or its folder does not exist.";
        case EACCES:
        case EPERM:
            return "You lack the rights for it: choose another place, or ask the owner of the "
                   "file or folder for access.";
        case EROFS:
            return "The disk is read-only: choose another place.";
        case ENOSPC:
        case EDQUOT:
            return "The disk is full: free some space or choose another place.";
        case ENOTDIR:
            return "A part of the name is a file, not a folder: check the name.";
        case EISDIR:
            return "That is a folder: choose a file.";
        case ENAMETOOLONG:
            return "Choose a shorter name.";
        case EIO:
            return "The disk reported an error: choose another place.";
        default:
            return {};
    }
}

}  // namespace

QString FileErrorText(const QString& text, const QString& path, int error_number) {
    QString reason;
    QString what_to_do;
    const QFileInfo file(path);
    // Something that exists but is neither a regular file nor a folder gets its own reason instead
    // of the errno text.
    if (file.exists() && !file.isFile() && !file.isDir()) {
        // A FIFO, device or socket: it is refused, and the system has no word for that.
        reason = "not a regular file";
        what_to_do = "Choose a project file (*.lxp).";
    } else {
        reason = QString::fromStdString(SystemErrorText(error_number));
        what_to_do = WhatToDo(error_number);
    }
    QString result = text + ": " + reason;
    if (!what_to_do.isEmpty()) result += "\n\n" + what_to_do;
    return result;
}

void ShowingFileReasons(const QString& path, const std::function<void()>& call) {
    Notifier& previous = CurrentNotifier();
    HeldBoxes held(previous);
    Notifier* const installed = InstallNotifier(&held);
    // errno is read right after the call returns, before other calls can change it.
    int reason = 0;
    try {
        call();
        reason = errno;
    } catch (...) {
        // If the call throws, the previous notifier is put back before the exception continues,
        // and held boxes are dropped.
        InstallNotifier(installed);
        throw;
    }
    InstallNotifier(installed);
    // Example: "Cannot open file x" with ENOENT becomes "Cannot open file x: " followed by the
    // system text, a blank line, then "Check the name: ...".
    for (const ErrorBox& box : held.Held()) {
        previous.ShowMessage(
            box.caption,
            FileErrorText(QString::fromStdString(box.text), path, reason).toStdString());
    }
}

}  // namespace lexaro
