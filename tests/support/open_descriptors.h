#pragma once

#include <filesystem>

namespace lexaro::test_support {

// How many descriptors the process has open now (the listing's own included).
inline int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

}  // namespace lexaro::test_support
