// The port-access library on Linux: I/O ports through /dev/port, one byte at the offset of the
// port address. Opening /dev/port needs root, or CAP_SYS_RAWIO together with write access to
// the device node. Without it the library says so once on stderr, then ignores writes and
// reads 0, as a port that is not there.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "port_access.h"

namespace {

// The /dev folder; tests point LEXARO_DEV_ROOT at a fake one. Ignored in a process that gained
// privileges (file capabilities, set-user-id), so the variable cannot redirect such a process.
std::string PortDevicePath() {
    const char* root = secure_getenv("LEXARO_DEV_ROOT");
    return std::string(root && *root ? root : "/dev") + "/port";
}

const char* WhatToDo(int error_number) {
    switch (error_number) {
        case ENOENT:
            return "This kernel offers no /dev/port (parallel ports on x86 PCs only).";
        case EPERM:
            return "Run the program as root or give it CAP_SYS_RAWIO (setcap cap_sys_rawio+ep "
                   "on the executable). A kernel in lockdown mode (Secure Boot) refuses port "
                   "access to everybody.";
        default:
            return "Run the program as root, or give it CAP_SYS_RAWIO (setcap cap_sys_rawio+ep "
                   "on the executable) and write access to /dev/port.";
    }
}

// The running executable, for the setcap line of the remedy.
std::string ExecutablePath() {
    std::error_code error;
    const std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
    return error ? std::string("<the executable>") : path;
}

// The label's words for a failed open of the device at path.
std::string ShortProblem(int error_number, const std::string& path) {
    switch (error_number) {
        case ENOENT:
            return "no " + path;
        case EACCES:
        case EPERM:
            return "no access to " + path;
        default:
            return "cannot open " + path + " (" + std::strerror(error_number) + ")";
    }
}

// What a desktop user can do: the group and capability set-up, or another output.
std::string Remedy(int error_number, const std::string& path) {
    if (error_number == ENOENT) {
        return "This kernel offers no " + path +
               " (parallel ports on x86 PCs only). Use the USB relay board instead.";
    }
    return "Lexaro needs the capability CAP_SYS_RAWIO and write access to " + path + ". Put " +
           path +
           " in a group of its own (a udev rule: KERNEL==\"port\", GROUP=\"lptrelay\", "
           "MODE=\"0660\"), join it (sudo usermod -aG lptrelay $USER, then log in again) and "
           "give the program the capability (sudo setcap cap_sys_rawio+ep " +
           ExecutablePath() +
           "), or run it as root. A kernel in lockdown mode (Secure Boot) refuses port access "
           "to everybody: then use the USB relay board. The documentation's parallel-port "
           "page has the details.";
}

// /dev/port, opened at the first port access; closed when the library is unloaded.
class PortDevice {
  public:
    ~PortDevice() {
        if (fd_ >= 0) close(fd_);
    }
    int Fd() {
        std::call_once(opened_, [this] { Open(); });
        return fd_;
    }
    // Null while the port is open.
    const char* Problem() {
        Fd();
        return fd_ >= 0 ? nullptr : problem_.c_str();
    }
    const char* Remedy() {
        Fd();
        return fd_ >= 0 ? nullptr : remedy_.c_str();
    }

  private:
    void Open() {
        const std::string path = PortDevicePath();
        fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ >= 0) return;
        const int error_number = errno;
        problem_ = ShortProblem(error_number, path);
        remedy_ = ::Remedy(error_number, path);
        std::fprintf(stderr,
                     "Parallel port: cannot open %s: %s. %s Meanwhile writes to the port are "
                     "ignored and reads give 0.\n",
                     path.c_str(), std::strerror(error_number), WhatToDo(error_number));
    }

    std::once_flag opened_;
    int fd_ = -1;
    std::string problem_;
    std::string remedy_;
};

PortDevice port_device;

off_t Offset(short port_address) {
    return static_cast<unsigned short>(port_address);
}

}  // namespace

short Inp32(short port_address) {
    const int fd = port_device.Fd();
    unsigned char value = 0;
    if (fd < 0 || pread(fd, &value, 1, Offset(port_address)) != 1) return 0;
    return value;
}

void Out32(short port_address, short value) {
    const int fd = port_device.Fd();
    if (fd < 0) return;
    // An I/O port takes one byte: the low byte of the value.
    const auto byte = static_cast<unsigned char>(value & 0xFF);
    (void)!pwrite(fd, &byte, 1, Offset(port_address));
}

const char* PortAccessProblem() {
    return port_device.Problem();
}

const char* PortAccessRemedy() {
    return port_device.Remedy();
}
