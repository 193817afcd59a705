// Loads libinpout32.so by the executable-first rule and prints where it came from, or why not;
// given a file name, prints where the program's file lookup finds that file instead. The tests
// run it as a separate process, copied into folders laid out as installs, since the loader reads
// LD_LIBRARY_PATH only when a process starts and the lookups start from the executable.

#include <cstdio>

#include "platform/install_layout.h"
#include "platform/library_search.h"

int main(int argc, char** argv) {
    if (argc > 1) {
        const std::string path = lexaro::FindProgramFile(argv[1]);
        std::printf("%s\n", path.empty() ? "not found" : ("found " + path).c_str());
        return path.empty() ? 1 : 0;
    }
    std::string error;
    auto library =
        lexaro::LoadLibrarySafely("libinpout32.so", lexaro::ExecutableFirstSearch(), error);
    if (!library) {
        std::printf("not loaded: %s\n", error.c_str());
        return 1;
    }
    std::printf("loaded %s\n", library->LoadedPath().c_str());
    return 0;
}
