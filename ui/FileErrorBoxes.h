#pragma once

#include <QString>
#include <functional>

namespace lexaro {

// Runs a load or save of the project file path and shows its error boxes ("Cannot create
// file ...", "Cannot open file ...", "Stream write error") with the system's reason for the
// failure and, where there is one, what to do. Boxes raised meanwhile by another thread (the
// timer thread's) are shown as they come.
void ShowingFileReasons(const QString& path, const std::function<void()>& call);

// The text of such a box: "TEXT: REASON", then a line saying what to do, if anything helps.
QString FileErrorText(const QString& text, const QString& path, int error_number);

}  // namespace lexaro
