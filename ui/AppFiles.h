#pragma once

#include <QString>
#include <functional>

namespace lexaro {

// AppDir: the folder of the running executable, ending with "/".
QString AppDir();

// A file the program looks up beside itself: in app_dir first, then where the installation
// puts it relative to the executable (FindProgramFileBeside: ../share/lexaro/, then
// ../share/doc/lexaro/). Never the current directory. Empty when none exists.
QString FindAppFile(const QString& app_dir, const QString& name);

// Asks the desktop to open a document; false when it could not.
using OpenDocument = std::function<bool(const QString& path)>;
OpenDocument DesktopOpenDocument();

// The help commands: the first document, or the second when the first is missing or cannot be
// opened. A failure of the second is not reported. Returns the path opened, or empty.
QString OpenHelpDocument(const QString& app_dir, const QString& first, const QString& second,
                         const OpenDocument& open);

}  // namespace lexaro
