#pragma once

#include <string>

namespace lexaro {

// The folder of the running executable (of /proc/self/exe), ending with "/"; empty when the
// link cannot be read.
std::string ExecutableFolder();

}  // namespace lexaro
