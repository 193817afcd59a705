/*
 * Loads a run-time library from absolute folders first and, only when the search allows it, by
 * bare name through the loader, refusing any route into the current directory. LoadLibrarySafely
 * checks the search's two folders in order, then LD_LIBRARY_PATH when the loader would read it,
 * then the path the loader actually took.
 */
#include "platform/library_search.h"

#include <sys/auxv.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/executable_folder.h"
#include "platform/install_layout.h"

namespace lexaro {
namespace {

bool IsAbsolute(std::string_view path) {
    return !path.empty() && path.front() == '/';
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    // Called only with a folder that passed IsAbsolute, so folder is never empty and back() is
    // defined.
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The loader ignores LD_LIBRARY_PATH in a process that gained privileges (a set-user-id program,
// or file capabilities such as cap_sys_rawio).
bool LoaderReadsLibraryPath() {
    return getauxval(AT_SECURE) == 0;
}

}  // namespace

LibrarySearch ExecutableFirstSearch() {
    return {ExecutableFolder(), InstalledLibraryFolder(), true};
}

bool SearchPathHasRelativeEntry(std::string_view value) {
    if (value.empty()) return false;  // the loader ignores an empty value
    size_t start = 0;
    for (;;) {
        // For "/usr/lib::lib" the second entry is the empty text between the colons, which is not
        // absolute, so the result is true; a trailing ":" likewise leaves an empty last entry.
        const size_t end = value.find_first_of(":;", start);
        const std::string_view entry = value.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!IsAbsolute(entry)) return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

std::unique_ptr<DynamicLibrary> LoadLibrarySafely(const std::string& file_name,
                                                  const LibrarySearch& search, std::string& error) {
    for (const std::string* folder : {&search.app_folder, &search.installed_folder}) {
        if (!IsAbsolute(*folder)) continue;
        const std::string path = JoinPath(*folder, file_name);
        // Only existence is checked: a file that is present but fails to load ends the search with
        // Open's error, and the next folder is not tried.
        if (access(path.c_str(), F_OK) == 0) return DynamicLibrary::Open(path, error);
    }
    if (!search.system_path) {
        error =
            file_name + ": not found in " +
            (search.app_folder.empty() ? std::string("the program's folder") : search.app_folder) +
            (search.installed_folder.empty() ? "" : " or " + search.installed_folder);
        return nullptr;
    }
    // When the loader ignores LD_LIBRARY_PATH its value cannot steer the search, so it is not
    // checked.
    if (LoaderReadsLibraryPath()) {
        const char* library_path = std::getenv("LD_LIBRARY_PATH");
        if (library_path && SearchPathHasRelativeEntry(library_path)) {
            error = file_name +
                    ": not searched, because LD_LIBRARY_PATH has an empty or relative entry "
                    "(it would search the current directory)";
            return nullptr;
        }
    }
    auto library = DynamicLibrary::Open(file_name, error);
    // The library opened by bare name is not returned when the loader reports a relative path for
    // it.
    if (library && !IsAbsolute(library->LoadedPath())) {
        error = file_name + ": found through a relative folder (" + library->LoadedPath() +
                "), not used";
        return nullptr;
    }
    return library;
}

}  // namespace lexaro
