#include "platform/bus_error_guard.h"

#include <csetjmp>
#include <csignal>
#include <mutex>

namespace lexaro {
namespace {

thread_local sigjmp_buf* active_guard = nullptr;
struct sigaction previous_action {};

void OnBusError(int signal, siginfo_t* info, void* context) {
    if (sigjmp_buf* guard = active_guard) {
        active_guard = nullptr;
        siglongjmp(*guard, 1);
    }
    // Not ours: what SIGBUS did before.
    if (previous_action.sa_flags & SA_SIGINFO) {
        previous_action.sa_sigaction(signal, info, context);
    } else if (previous_action.sa_handler != SIG_IGN && previous_action.sa_handler != SIG_DFL) {
        previous_action.sa_handler(signal);
    } else {
        // Returning runs the faulting access again, which now ends the process as it would have.
        sigaction(SIGBUS, &previous_action, nullptr);
    }
}

void InstallHandler() {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previous_action);
}

}  // namespace

bool RunGuardedAgainstBusError(const std::function<void()>& access) {
    static std::once_flag installed;
    std::call_once(installed, InstallHandler);
    sigjmp_buf guard;
    // Saves the signal mask, so SIGBUS is not left blocked after the jump.
    if (sigsetjmp(guard, 1) != 0) return false;
    active_guard = &guard;
    access();
    active_guard = nullptr;
    return true;
}

}  // namespace lexaro
