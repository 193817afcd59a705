#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace lexaro::test_support {

// The registers of the simulated port-access library in their file (the one LEXARO_SIMPORT
// names): register n at byte 2n, little-endian, as another process sees them.
inline std::uint16_t ReadRegister(const std::string& file, std::uint16_t n) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("no register file " + file);
    unsigned char bytes[2] = {0, 0};
    const ssize_t got = pread(fd, bytes, 2, 2 * static_cast<off_t>(n));
    close(fd);
    if (got != 2) throw std::runtime_error("short register file " + file);
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

// Presets a register, as a test in another process does before the program reads it.
inline void WriteRegister(const std::string& file, std::uint16_t n, std::uint16_t value) {
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot open register file " + file);
    const unsigned char bytes[2] = {static_cast<unsigned char>(value & 0xFF),
                                    static_cast<unsigned char>(value >> 8)};
    const ssize_t put = pwrite(fd, bytes, 2, 2 * static_cast<off_t>(n));
    close(fd);
    if (put != 2) throw std::runtime_error("cannot write register file " + file);
}

}  // namespace lexaro::test_support
