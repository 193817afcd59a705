#pragma once

namespace lexaro {

// A stop signal asks the window to end, and nobody may be at the screen to answer anything.
// RequestStop closes every open modal dialog and box (each returns as if cancelled), and from
// then on StopRequested tells the window to show no more: boxes go to stderr, questions count
// as unanswered, and a close keeps unsaved edits instead of asking. UI thread only.
void RequestStop();
bool StopRequested();

}  // namespace lexaro
