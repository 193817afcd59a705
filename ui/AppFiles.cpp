#include "ui/AppFiles.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "platform/executable_folder.h"

namespace lexaro {

QString AppDir() {
    return QString::fromStdString(ExecutableFolder());
}

QString FindAppFile(const QString& app_dir, const QString& name) {
    if (app_dir.isEmpty()) return {};
    for (const char* folder : {"", "../share/lexaro/", "../share/doc/lexaro/"}) {
        const QFileInfo file(app_dir + QLatin1String(folder) + name);
        if (file.isFile()) return file.absoluteFilePath();
    }
    return {};
}

OpenDocument DesktopOpenDocument() {
    return [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
}

QString OpenHelpDocument(const QString& app_dir, const QString& first, const QString& second,
                         const OpenDocument& open) {
    for (const QString& name : {first, second}) {
        const QString path = FindAppFile(app_dir, name);
        if (!path.isEmpty() && open(path)) return path;
    }
    return {};
}

}  // namespace lexaro
