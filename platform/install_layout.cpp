#include "platform/install_layout.h"

#include <unistd.h>

#include <filesystem>

#include "platform/executable_folder.h"

// Set by the build from the install directories (GNUInstallDirs), relative to the bin folder.
#ifndef LEXARO_BIN_TO_LIBRARY_DIR
#error "LEXARO_BIN_TO_LIBRARY_DIR must name the port-access library folder relative to bin"
#endif
#ifndef LEXARO_BIN_TO_DATA_DIR
#error "LEXARO_BIN_TO_DATA_DIR must name the data folder relative to bin"
#endif

namespace lexaro {

std::string FolderBeside(const std::string& exe_folder, const std::string& relative) {
    if (exe_folder.empty() || exe_folder.front() != '/') return {};
    // /proc/self/exe holds no symbolic links, so resolving ".." by the text is exact.
    std::string folder = (std::filesystem::path(exe_folder) / relative).lexically_normal().string();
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
    for (const std::string& folder : {ExecutableFolder(), InstalledDataFolder()}) {
        if (folder.empty() || folder.front() != '/') continue;
        const std::string path = folder + name;
        if (access(path.c_str(), F_OK) == 0) return path;
    }
    return {};
}

}  // namespace lexaro
