/*
 * Decides whether to lock all of the process's pages into memory and does so, gathering the soft
 * RLIMIT_MEMLOCK, the mapped size from /proc/self/status, the physical memory from sysconf and the
 * effective CAP_IPC_LOCK bit. LockProcessMemory returns what it found in a MemoryLock whether it
 * locked or not.
 */
#include "platform/memory_lock.h"

#include <linux/capability.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

namespace lexaro {
namespace {

bool HasIpcLock() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    // If the capabilities cannot be read, CAP_IPC_LOCK counts as absent and the limit decides.
    if (syscall(SYS_capget, &header, data) != 0) return false;
    return (data[CAP_TO_INDEX(CAP_IPC_LOCK)].effective & CAP_TO_MASK(CAP_IPC_LOCK)) != 0;
}

// VmSize, which the kernel compares with the limit for MCL_CURRENT.
unsigned long long MappedBytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmSize:") {
            unsigned long long kib = 0;
            status >> kib;
            // VmSize is given in kB: "VmSize: 20480 kB" gives 20971520 bytes.
            return kib * 1024;
        }
        // Every other line is skipped to its end; with no VmSize line the result is 0, which
        // ShouldLockMemory takes as a reason not to lock.
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

}  // namespace

bool ShouldLockMemory(unsigned long long memlock_limit, bool cap_ipc_lock,
                      unsigned long long mapped_bytes, unsigned long long physical_bytes) {
    // A physical size of 0 (sysconf failed) makes any nonzero mapped size too large, so nothing is
    // locked.
    if (mapped_bytes == 0 || mapped_bytes > physical_bytes / 4) return false;
    if (cap_ipc_lock || memlock_limit == RLIM_INFINITY) return true;
    // With a 64 MiB limit, 30 MiB mapped is locked (32 MiB >= 30 MiB), while 40 MiB mapped is not.
    return memlock_limit / 2 >= mapped_bytes;
}

MemoryLock LockProcessMemory() {
    MemoryLock result;
    rlimit limit{};
    // When getrlimit fails the limit stays 0, so only CAP_IPC_LOCK can allow locking.
    if (getrlimit(RLIMIT_MEMLOCK, &limit) == 0) result.limit = limit.rlim_cur;
    result.mapped = MappedBytes();
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    const unsigned long long physical =
        pages > 0 && page_size > 0
            ? static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(page_size)
            : 0;
    if (!ShouldLockMemory(result.limit, HasIpcLock(), result.mapped, physical)) return result;
    if (mlockall(MCL_CURRENT | MCL_FUTURE) == 0) {
        result.locked = true;
    } else {
        result.error = errno;
    }
    return result;
}

}  // namespace lexaro
