#pragma once

#include <string>

namespace lexaro {

// A failed system call: its name and its errno, kept together so whoever reports the failure can
// say which call failed and why.
struct SystemCallError {
    std::string call;
    int error = 0;  // 0: nothing failed

    explicit operator bool() const { return error != 0; }
    // "call: system text", e.g. "open: Permission denied".
    std::string Text() const;
};

// Records the calling thread's errno for the named call.
SystemCallError LastSystemCallError(const char* call);

}  // namespace lexaro
