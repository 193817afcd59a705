// Stands in front of the C library's calls (the library is linked into the test, so its symbols
// come first) and fails the calls a test armed; every other call goes through unchanged.

#include "tests/support/failing_calls.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <mutex>
#include <string>

namespace lexaro::test {
namespace {

// The single armed failure, shared by every wrapper under mutex. A count of 0 means disarmed, so a
// default Armed lets every call through. skip matching calls pass before failures begin, and
// failed is what StopFailingCalls reports.
struct Armed {
    std::string call;
    int error_number = 0;  // 0 with call "write": a short write
    std::string folder;
    int skip = 0;
    int count = 0;
    int failed = 0;
};

// Guards armed, since the wrapped calls may come from any thread.
std::mutex mutex;
Armed armed;

template <typename Function>
Function Next(const char* name) {
    // RTLD_NEXT finds the definition after this library in lookup order, which is the C library's
    // own call that the wrapper passes on to.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

std::string PathOf(int fd) {
    char link[64];
    char path[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink does not end the text with a NUL, so the string is built from n. On failure the
    // path is empty and matches only an arming whose folder is empty, since an empty prefix
    // matches every path.
    const ssize_t n = readlink(link, path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// The family of a socket, as FailCall names it.
std::string SocketFamily(int domain) {
    switch (domain) {
        case AF_NETLINK:
            return "netlink";
        case AF_UNIX:
            return "unix";
        default:
            return "other";
    }
}

std::string SocketFamilyOf(int fd) {
    int domain = 0;
    socklen_t length = sizeof domain;
    // Asks the kernel for the descriptor's family; a descriptor that is not a socket gives an
    // empty name.
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0) return std::string();
    return SocketFamily(domain);
}

bool IsFolder(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

// True (with errno set) when this call is to fail; a short write is "failing" with errno 0.
bool ShouldFail(const char* call, const std::string& path) {
    std::lock_guard lock(mutex);
    // A call that does not match, or whose path lies outside folder, leaves skip untouched, so
    // skip counts only matching calls. For example, with skip 1 and count 2, the first matching
    // call passes, the next two fail, and later ones pass.
    if (armed.count == 0 || armed.call != call) return false;
    if (path.compare(0, armed.folder.size(), armed.folder) != 0) return false;
    if (armed.skip > 0) {
        --armed.skip;
        return false;
    }
    --armed.count;
    ++armed.failed;
    // errno is left as it is for a short write.
    if (armed.error_number != 0) errno = armed.error_number;
    return true;
}

bool ArmedErrorIsShortWrite() {
    std::lock_guard lock(mutex);
    return armed.error_number == 0;
}

}  // namespace

void FailCall(const std::string& call, int error_number, const std::string& folder, int skip,
              int count) {
    std::lock_guard lock(mutex);
    // Arming replaces any earlier arming and resets the failed count.
    armed = Armed{call, error_number, folder, skip, count, 0};
}

void ShortenWrites(const std::string& folder, int skip, int count) {
    std::lock_guard lock(mutex);
    armed = Armed{"write", 0, folder, skip, count, 0};
}

int StopFailingCalls() {
    std::lock_guard lock(mutex);
    const int failed = armed.failed;
    armed = Armed{};
    return failed;
}

}  // namespace lexaro::test

using lexaro::test::ArmedErrorIsShortWrite;
using lexaro::test::IsFolder;
using lexaro::test::Next;
using lexaro::test::PathOf;
using lexaro::test::ShouldFail;
using lexaro::test::SocketFamily;
using lexaro::test::SocketFamilyOf;

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    // The mode argument is read only when O_CREAT is set; otherwise 0 is passed on.
    const mode_t mode = (flags & O_CREAT) ? va_arg(args, mode_t) : 0;
    va_end(args);
    const char* call = (flags & O_DIRECTORY) ? "open_folder" : "open";
    if (ShouldFail(call, path)) return -1;
    // The function-local static does the lookup once, on the first call.
    static const auto real = Next<int (*)(const char*, int, ...)>("open");
    return real(path, flags, mode);
}

ssize_t read(int fd, void* buffer, size_t size) {
    if (ShouldFail("read", PathOf(fd))) return -1;
    static const auto real = Next<ssize_t (*)(int, void*, size_t)>("read");
    return real(fd, buffer, size);
}

ssize_t write(int fd, const void* buffer, size_t size) {
    // The real write is looked up before the check, because the short-write path needs it too.
    static const auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
    if (ShouldFail("write", PathOf(fd))) {
        if (!ArmedErrorIsShortWrite()) return -1;
        // Writes only half the bytes, rounded down, so a 9-byte report puts 4 in and returns 4.
        return real(fd, buffer, size / 2);
    }
    return real(fd, buffer, size);
}

int fsync(int fd) {
    // fstat on the descriptor decides whether this counts as the fsync of a folder or of a file.
    if (ShouldFail(IsFolder(fd) ? "fsync_folder" : "fsync", PathOf(fd))) return -1;
    static const auto real = Next<int (*)(int)>("fsync");
    return real(fd);
}

int rename(const char* from, const char* to) {
    // Matched against the destination path, not the source.
    if (ShouldFail("rename", to)) return -1;
    static const auto real = Next<int (*)(const char*, const char*)>("rename");
    return real(from, to);
}

int shm_open(const char* name, int flags, mode_t mode) {
    if (ShouldFail("shm_open", name)) return -1;
    static const auto real = Next<int (*)(const char*, int, mode_t)>("shm_open");
    return real(name, flags, mode);
}

int ftruncate(int fd, off_t length) {
    if (ShouldFail("ftruncate", PathOf(fd))) return -1;
    static const auto real = Next<int (*)(int, off_t)>("ftruncate");
    return real(fd, length);
}

// The C library's allocator maps memory through mmap too, and looking the next mmap up could
// allocate: the system call is made directly instead.
void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    // Anonymous mappings (fd below 0) are never checked, so the allocator's own mappings always go
    // straight to the system call.
    if (fd >= 0 && ShouldFail("mmap", PathOf(fd))) return MAP_FAILED;
    return reinterpret_cast<void*>(
        syscall(SYS_mmap, address, length, protection, flags, fd, offset));
}

int socket(int domain, int type, int protocol) {
    // No descriptor exists yet, so the family comes from the domain argument; families other than
    // netlink and unix count as "other".
    if (ShouldFail("socket", SocketFamily(domain))) return -1;
    static const auto real = Next<int (*)(int, int, int)>("socket");
    return real(domain, type, protocol);
}

int setsockopt(int fd, int level, int name, const void* value, socklen_t length) {
    // The family is looked up from the descriptor itself.
    if (ShouldFail("setsockopt", SocketFamilyOf(fd))) return -1;
    static const auto real = Next<int (*)(int, int, int, const void*, socklen_t)>("setsockopt");
    return real(fd, level, name, value, length);
}

int bind(int fd, const sockaddr* address, socklen_t length) {
    if (ShouldFail("bind", SocketFamilyOf(fd))) return -1;
    static const auto real = Next<int (*)(int, const sockaddr*, socklen_t)>("bind");
    return real(fd, address, length);
}

}  // extern "C"
