#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "app/cli/commands.h"
#include "platform/notifier.h"
#include "project/project_file.h"

namespace lexaro::cli {

void PrintError(const std::string& message) {
    std::fprintf(stderr, "lexaro-cli: %s\n", message.c_str());
}

int UsageError(const Command& command, const std::string& message) {
    PrintError(message);
    std::fprintf(stderr, "Usage: lexaro-cli %s\nTry 'lexaro-cli %s --help' for more.\n",
                 command.synopsis, command.name);
    return kExitBadInput;
}

bool LoadProgramFile(TlxProgram& program, const std::string& path) {
    switch (LoadProject(program, path)) {
        case LoadResult::lrLoaded:
            return true;
        case LoadResult::lrCannotOpen:
            // The loader's own error box has named the file on stderr.
            return false;
        case LoadResult::lrNoFile:
            break;
    }
    // Say why: the name may be missing, a folder, or unreachable.
    struct stat info {};
    const int reason = stat(path.c_str(), &info) == 0 ? EISDIR : errno;
    PrintError("cannot read '" + path + "': " + SystemErrorText(reason));
    return false;
}

}  // namespace lexaro::cli
