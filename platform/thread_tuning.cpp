#include "platform/thread_tuning.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace lexaro {
namespace {

constexpr unsigned long kDefaultTimerSlackNs = 50000;
constexpr int kTimingNice = -10;

int ThreadId() {
    return static_cast<int>(syscall(SYS_gettid));
}

}  // namespace

void EnterTimingPriority() {
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    // Fails with EACCES/EPERM without the right to raise priority; that is fine.
    setpriority(PRIO_PROCESS, static_cast<id_t>(ThreadId()), kTimingNice);
}

void LeaveTimingPriority() {
    prctl(PR_SET_TIMERSLACK, kDefaultTimerSlackNs, 0, 0, 0);
    setpriority(PRIO_PROCESS, static_cast<id_t>(ThreadId()), 0);
}

}  // namespace lexaro
