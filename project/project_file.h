#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "scheduling/tTProg.h"

namespace lexaro {

// What the main window learns of a load: the path once the program has been emptied and before
// the file is read (for the title), and the end of a load that read the whole file (for the
// "Loop" check box and the grid). Unassigned notifications are skipped.
struct ProjectNotifications {
    std::function<void(const std::string& path)> ProjectLoading;
    std::function<void()> ProjectLoaded;
    // Something of the file that was not understood and is kept or left out, with the number of
    // its line (from 1): an unknown token or a bad value on an entry line, a bad Location line.
    // The load goes on.
    std::function<void(long line, const std::string& text)> Warning;
};

enum class LoadResult {
    lrLoaded,      // the program holds the file's entries
    lrNoFile,      // no file of that name: nothing changed
    lrCannotOpen,  // the file exists but could not be read: the program was emptied, an error
                   // shown; errno tells why
    lrRefused,     // the file holds what this version cannot run as written (a sun entry
                   // without a Location line): the program was emptied, an error shown
};

// The pattern given to an entry whose pattern is not hexadecimal: it leaves every relay alone.
inline constexpr PatternWord kUnreadablePattern = PatternKeepAll;

// Writes the project text of the program: the port line, the loop line, the Location line (when
// the program has a location) and one line per entry in row order, each ended by CR LF. An
// entry's days=, sun= and kept unknown tokens follow its fifth token; the START of a sun entry
// is written as the time of day of its event on the day of writing (the program's clock), for
// readers without the extension. The text is handed to sink in pieces; a sink returning
// false stops the writing, and the function then returns false.
bool WriteProjectText(const TlxProgram& program, std::int16_t port,
                      const std::function<bool(std::string_view piece)>& sink);

// Writes the program to the file path. The previous file stays intact until the new one is
// completely on disk. Failures show "Cannot create file %s" or "Stream write error" through the
// current notifier and return false, errno telling why; the program is never changed.
bool SaveProject(const TlxProgram& program, const std::string& path, std::int16_t port);

// Replaces the program's entries by those of the file path and applies its loop and Location
// lines (a file without a Location line leaves the program without one), then sorts the
// entries. A file without a loop line leaves Loop as it was. See LoadResult. When
// memory runs out the program is emptied again and std::bad_alloc passes on to the caller.
LoadResult LoadProject(TlxProgram& program, const std::string& path,
                       const ProjectNotifications& notifications = {});

}  // namespace lexaro
