#pragma once

#include <QString>
#include <cstdint>

namespace lexaro {

class TlxProgram;

// Where a window that closes with nobody to ask (a run-and-close "-s", a stop signal) keeps the
// edits that were never saved: $XDG_STATE_HOME/lexaro/unsaved.lxp, ~/.local/state by default.
QString UnsavedEditsFile();

// Writes the program to path as Save writes a project (the old file stays until the new one is
// complete), making its folder first. Shows no box: nobody may be there. On failure returns
// false with the reason in *error.
bool WriteUnsavedEdits(const TlxProgram& program, std::int16_t port, const QString& path,
                       QString* error);

}  // namespace lexaro
