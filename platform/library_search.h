#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/dynamic_library.h"

namespace lexaro {

// Where a library that the program loads at run time is looked for: the program's own folder
// first, then the installed library folder, then the system's library path. The current
// directory is never searched, so nobody can plant a library beside a file the user opens.
struct LibrarySearch {
    // Absolute folder looked at first; empty (or relative) means it is skipped.
    std::string app_folder;
    // Absolute folder looked at second (an installed Lexaro's lib/<multiarch>/lexaro/); empty
    // (or relative) means it is skipped.
    std::string installed_folder;
    // Whether the system's library path is searched by the bare name when the file is not in
    // app_folder.
    bool system_path = true;
};

// The executable's folder first, then the installed library folder found relative to it, then
// the system's library path.
LibrarySearch ExecutableFirstSearch();

// Loads file_name by the search. A file present in app_folder, or else in installed_folder, is
// the one taken, loaded or not. Otherwise the bare name goes to the loader, unless the loader's
// search path could lead into the current directory; a library found through a relative folder is
// not kept. Returns none on failure with the reason in error.
std::unique_ptr<DynamicLibrary> LoadLibrarySafely(const std::string& file_name,
                                                  const LibrarySearch& search, std::string& error);

// True when a search-path value (folders separated by ":" or ";", as LD_LIBRARY_PATH) has an
// empty entry or a relative one: the loader takes both relative to the current directory. An
// empty value has no entries.
bool SearchPathHasRelativeEntry(std::string_view value);

}  // namespace lexaro
