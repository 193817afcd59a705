/*
 * Finds and writes the file that keeps a program's unsaved edits when nobody can be asked.
 * UnsavedEditsFile picks a folder under the state directory. WriteUnsavedEdits makes that folder,
 * then saves through SaveProject while a RecordingNotifier stands in for the installed notifier,
 * so the saver's messages are collected rather than shown; the last one, with the system's error
 * text, becomes the reported reason.
 */
#include "ui/UnsavedEdits.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>

#include "platform/notifier.h"
#include "project/project_file.h"

namespace lexaro {

QString UnsavedEditsFile() {
    // A relative value is no base directory and is ignored.
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // Example: XDG_STATE_HOME=/data/st gives /data/st/lexaro/unsaved.lxp, while an unset value or
    // "st" falls back to the home folder's .local/state.
    if (base.isEmpty() || QDir::isRelativePath(base)) base = QDir::homePath() + "/.local/state";
    return base + "/lexaro/unsaved.lxp";
}

bool WriteUnsavedEdits(const TlxProgram& program, std::int16_t port, const QString& path,
                       QString* error) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        *error = QString("Cannot create folder %1").arg(folder);
        return false;
    }
    // The saver's boxes are kept here, not shown.
    RecordingNotifier quiet;
    Notifier* const previous = InstallNotifier(&quiet);
    const bool saved = SaveProject(program, path.toStdString(), port);
    // Read straight after the save, before InstallNotifier runs again, so the reason is the one
    // the save left behind.
    const int reason = errno;
    // The previous notifier comes back whether or not the save succeeded.
    InstallNotifier(previous);
    if (!saved) {
        const auto boxes = quiet.Messages();
        const std::string text =
            boxes.empty() ? "Cannot create file " + path.toStdString() : boxes.back().text;
        *error = QString::fromStdString(text + ": " + SystemErrorText(reason));
    }
    return saved;
}

}  // namespace lexaro
