#pragma once

#include <functional>

namespace lexaro {

// Runs access, which touches a shared mapping that another process may shrink at any moment
// (ftruncate). Touching a page past the new end raises SIGBUS; inside access that signal ends
// access at once instead of the process, and the result is false. Elsewhere SIGBUS keeps its
// effect. access must own nothing that needs destroying (no locks, no strings): it is left
// without unwinding.
bool RunGuardedAgainstBusError(const std::function<void()>& access);

}  // namespace lexaro
