// A simulated port-access library for tests and for trying the program without hardware.
// Its 65,536 16-bit registers live in the file named by LEXARO_SIMPORT: register n at byte
// offset 2n, little-endian. A missing file is created zeroed. Every Inp32 is one read and every
// Out32 one write of the file, so another process sees each write at once and can preset what
// Inp32 reads.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "port_access.h"

namespace {

constexpr off_t kRegisterFileSize = 65536 * 2;

std::atomic<bool> problem_reported{false};

void ReportOnce(const char* what, const char* path, int error_number) {
    if (problem_reported.exchange(true)) return;
    std::fprintf(stderr,
                 "Simulated parallel port: %s%s%s%s. Writes to the port are ignored and reads "
                 "give 0.\n",
                 what, path ? path : "", error_number ? ": " : "",
                 error_number ? std::strerror(error_number) : "");
}

// The register file, opened for one access (so a changed LEXARO_SIMPORT takes effect at once);
// -1 when there is none.
int OpenRegisterFile() {
    const char* path = std::getenv("LEXARO_SIMPORT");
    if (!path || !*path) {
        ReportOnce("LEXARO_SIMPORT names no register file", nullptr, 0);
        return -1;
    }
    const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        ReportOnce("cannot open ", path, errno);
        return -1;
    }
    struct stat status {};
    // Growing with ftruncate fills with zeros; two processes growing it at once agree.
    if (fstat(fd, &status) == 0 && status.st_size < kRegisterFileSize) {
        (void)!ftruncate(fd, kRegisterFileSize);
    }
    return fd;
}

off_t Offset(short port_address) {
    return 2 * static_cast<off_t>(static_cast<unsigned short>(port_address));
}

// Why the register file cannot be opened now; empty when it can.
std::string RegisterFileProblem() {
    const char* path = std::getenv("LEXARO_SIMPORT");
    if (!path || !*path) return "no register file (LEXARO_SIMPORT)";
    const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) {
        close(fd);
        return {};
    }
    return std::string("no access to ") + path;
}

thread_local std::string problem_text;

}  // namespace

short Inp32(short port_address) {
    const int fd = OpenRegisterFile();
    if (fd < 0) return 0;
    unsigned char bytes[2] = {0, 0};
    const bool read = pread(fd, bytes, 2, Offset(port_address)) == 2;
    close(fd);
    return read ? static_cast<short>(bytes[0] | bytes[1] << 8) : 0;
}

void Out32(short port_address, short value) {
    const int fd = OpenRegisterFile();
    if (fd < 0) return;
    const auto word = static_cast<unsigned short>(value);
    const unsigned char bytes[2] = {static_cast<unsigned char>(word & 0xFF),
                                    static_cast<unsigned char>(word >> 8)};
    (void)!pwrite(fd, bytes, 2, Offset(port_address));
    close(fd);
}

const char* PortAccessProblem() {
    problem_text = RegisterFileProblem();
    return problem_text.empty() ? nullptr : problem_text.c_str();
}

const char* PortAccessRemedy() {
    if (RegisterFileProblem().empty()) return nullptr;
    return "Set LEXARO_SIMPORT to a file this program may write: the simulated port keeps its "
           "registers there.";
}
