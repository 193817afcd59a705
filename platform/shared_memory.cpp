/*
 * Opens or creates a POSIX shared memory object, checks its owner and size with fstat, and maps it
 * shared for reading and writing. Both factories pass the descriptor to Map, which closes it
 * whether or not mmap succeeds. A SharedMemory therefore holds only the mapping, never a
 * descriptor. A failure comes back as an unmapped object that carries the failing call and its
 * errno. Moves hand the mapping over and leave the source empty, so only one object ever unmaps
 * it.
 */
#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace lexaro {

SharedMemory SharedMemory::Map(int fd, std::size_t size) {
    SharedMemory memory;
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        memory.error_ = LastSystemCallError("mmap");
    } else {
        memory.data_ = data;
        memory.size_ = size;
    }
    // The mapping keeps the object alive without the descriptor, so closing here loses nothing.
    close(fd);
    return memory;
}

SharedMemory SharedMemory::OpenExisting(const std::string& name, std::size_t size) {
    const int fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
        SharedMemory failed;
        failed.error_ = LastSystemCallError("shm_open");
        return failed;
    }
    struct stat st {};
    SharedMemory failed;
    if (fstat(fd, &st) != 0) {
        failed.error_ = LastSystemCallError("fstat");
    } else if (st.st_uid != geteuid()) {
        failed.error_ = {"fstat", EACCES};  // another user's block: not ours to trust
    } else if (st.st_size < static_cast<off_t>(size)) {
        failed.error_ = {"fstat", EINVAL};  // too small to map size bytes
    }
    if (failed.error_) {
        close(fd);
        return failed;
    }
    return Map(fd, size);
}

SharedMemory SharedMemory::Create(const std::string& name, std::size_t size, unsigned mode) {
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, static_cast<mode_t>(mode));
    SharedMemory failed;
    if (fd < 0) {
        failed.error_ = LastSystemCallError("shm_open");
        return failed;
    }
    // An object that was there already keeps its owner and rights: take it over only when it is
    // our own, and give it the rights asked for.
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        failed.error_ = LastSystemCallError("fstat");
    } else if (st.st_uid != geteuid()) {
        failed.error_ = {"fstat", EACCES};
    }
    if (failed.error_) {
        close(fd);
        return failed;
    }
    // Runs only after the owner check, so the mode is never changed on another user's object.
    if (fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        failed.error_ = LastSystemCallError("fchmod");
        close(fd);
        return failed;
    }
    // Sets the length exactly: a larger existing object is cut down to size, and a new one is
    // zero-filled up to it.
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        failed.error_ = LastSystemCallError("ftruncate");
        close(fd);
        return failed;
    }
    return Map(fd, size);
}

bool SharedMemory::Remove(const std::string& name) {
    return shm_unlink(name.c_str()) == 0;
}

SharedMemory::~SharedMemory() {
    Release();
}

// The source is left with null data and size 0, so its destructor's Release unmaps nothing.
SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      error_(std::move(other.error_)) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
    if (this != &other) {
        // Unmaps the current mapping first so it is not leaked; the self check keeps the object
        // from dropping its own mapping.
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        error_ = std::move(other.error_);
    }
    return *this;
}

void SharedMemory::Release() {
    // munmap needs the same length given to mmap, which is why size_ is kept alongside data_.
    if (data_) munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace lexaro
