#pragma once

#include <cstddef>
#include <string>

#include "platform/system_call_error.h"

namespace lexaro {

// A POSIX shared memory object ("/name") mapped for reading and writing. Unmapped and closed
// when it goes out of scope; the object itself stays until Remove.
class SharedMemory {
  public:
    // Opens an existing object and maps its first size bytes. An object of another user (EACCES)
    // or smaller than size (EINVAL: touching the missing part would kill the process) is refused.
    static SharedMemory OpenExisting(const std::string& name, std::size_t size);
    // Creates the object, or takes over an existing one of the same user, gives it mode (as for
    // open), sizes it and maps it. Another user's object is refused (EACCES).
    static SharedMemory Create(const std::string& name, std::size_t size, unsigned mode = 0600);
    static bool Remove(const std::string& name);

    SharedMemory() = default;
    ~SharedMemory();
    SharedMemory(SharedMemory&& other) noexcept;
    SharedMemory& operator=(SharedMemory&& other) noexcept;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    bool IsMapped() const { return data_ != nullptr; }
    unsigned char* Data() const { return static_cast<unsigned char*>(data_); }
    std::size_t Size() const { return size_; }
    const SystemCallError& Error() const { return error_; }

  private:
    void Release();
    // Maps size bytes of fd (and closes fd either way).
    static SharedMemory Map(int fd, std::size_t size);

    void* data_ = nullptr;
    std::size_t size_ = 0;
    SystemCallError error_;
};

}  // namespace lexaro
