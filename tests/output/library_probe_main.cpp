// Loads libinpout32.so by the executable-first rule and prints where it came from, or why not.
// The library tests run it as a separate process, since the loader reads LD_LIBRARY_PATH only
// when a process starts.

#include <cstdio>

#include "platform/library_search.h"

int main() {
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
