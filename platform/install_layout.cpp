/*
 * Turns the executable's folder into the absolute folders an installed program reads from, by
 * joining it with the build's relative paths and resolving "." and ".." as text.
 * FindProgramFileBeside tries the executable's folder, then the data folder, then the document
 * folder, and takes the first regular file with the name.
 */
#include "platform/install_layout.h"

#include <sys/stat.h>

#include <filesystem>

#include "platform/executable_folder.h"

// Set by the build from the install directories (GNUInstallDirs), relative to the bin folder.
#ifndef LEXARO_BIN_TO_LIBRARY_DIR
#error "LEXARO_BIN_TO_LIBRARY_DIR must name the port-access library folder relative to bin"
#endif
#ifndef LEXARO_BIN_TO_DATA_DIR
#error "LEXARO_BIN_TO_DATA_DIR must name the data folder relative to bin"
#endif
#ifndef LEXARO_BIN_TO_DOC_DIR
#error "LEXARO_BIN_TO_DOC_DIR must name the document folder relative to bin"
#endif

namespace lexaro {

std::string FolderBeside(const std::string& exe_folder, const std::string& relative) {
    // A relative or empty folder gives empty, so no result is ever resolved against the current
    // directory.
    if (exe_folder.empty() || exe_folder.front() != '/') return {};
    // /proc/self/exe holds no symbolic links, so resolving ".." by the text is exact.
    std::string folder = (std::filesystem::path(exe_folder) / relative).lexically_normal().string();
    // Joining "/opt/lexaro/bin" with "../share/lexaro" normalizes to "/opt/lexaro/share/lexaro"
    // with no slash, while joining it with "." gives "/opt/lexaro/bin/" with one already; either
    // way the result ends in exactly one slash, ready for a file name.
    if (folder.back() != '/') folder += '/';
    return folder;
}

std::string InstalledLibraryFolder() {
    return FolderBeside(ExecutableFolder(), LEXARO_BIN_TO_LIBRARY_DIR);
}

std::string InstalledDataFolder() {
    return FolderBeside(ExecutableFolder(), LEXARO_BIN_TO_DATA_DIR);
}

std::string FindProgramFile(const std::string& name) {
    return FindProgramFileBeside(ExecutableFolder(), name);
}

std::string FindProgramFileBeside(const std::string& exe_folder, const std::string& name) {
    if (exe_folder.empty() || exe_folder.front() != '/') return {};
    for (const std::string& folder :
         {FolderBeside(exe_folder, "."), FolderBeside(exe_folder, LEXARO_BIN_TO_DATA_DIR),
          FolderBeside(exe_folder, LEXARO_BIN_TO_DOC_DIR)}) {
        const std::string path = folder + name;
        struct stat status {};
        // stat follows links, so a link to a regular file counts; a folder or device with that
        // name is passed over and the next folder is tried.
        if (stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) return path;
    }
    return {};
}

}  // namespace lexaro
