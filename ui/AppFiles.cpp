/*
 * Qt wrappers that find files beside the executable and open help documents through the desktop.
 * Paths cross between QString and std::string through QFile's file-name encoding.
 */
#include "ui/AppFiles.h"

#include <QDesktopServices>
#include <QFile>
#include <QUrl>

#include "platform/executable_folder.h"
#include "platform/install_layout.h"

namespace lexaro {

QString AppDir() {
    return QString::fromStdString(ExecutableFolder());
}

QString FindAppFile(const QString& app_dir, const QString& name) {
    const std::string path = FindProgramFileBeside(QFile::encodeName(app_dir).toStdString(),
                                                   QFile::encodeName(name).toStdString());
    // An empty result from FindProgramFileBeside becomes a null QString.
    return path.empty() ? QString() : QFile::decodeName(QByteArray::fromStdString(path));
}

OpenDocument DesktopOpenDocument() {
    return [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
}

QString OpenHelpDocument(const QString& app_dir, const QString& first, const QString& second,
                         const OpenDocument& open) {
    // The second name is tried only when the first is not found or open() returns false for it.
    for (const QString& name : {first, second}) {
        const QString path = FindAppFile(app_dir, name);
        if (!path.isEmpty() && open(path)) return path;
    }
    return {};
}

}  // namespace lexaro
