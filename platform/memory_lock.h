#pragma once

namespace lexaro {

// Whether to lock the process's pages: with CAP_IPC_LOCK, an unlimited RLIMIT_MEMLOCK, or one
// that leaves as much again as is mapped now. MCL_FUTURE locks what the run maps later too
// (thread stacks, the heap), and a mapping beyond the limit would fail: the room is kept. Never
// when the mapped size passes a quarter of the machine's memory (the sanitizers' shadow
// reservations): locking faults every page in.
bool ShouldLockMemory(unsigned long long memlock_limit, bool cap_ipc_lock,
                      unsigned long long mapped_bytes, unsigned long long physical_bytes);

struct MemoryLock {
    bool locked = false;
    int error = 0;                  // mlockall's, when it was tried and refused
    unsigned long long limit = 0;   // RLIMIT_MEMLOCK's soft limit
    unsigned long long mapped = 0;  // the process's mapped bytes before
};

// mlockall(MCL_CURRENT | MCL_FUTURE) where ShouldLockMemory allows it; otherwise nothing (the
// timer thread faults its stack in when it starts timing). Never fails the caller.
MemoryLock LockProcessMemory();

}  // namespace lexaro
