#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/system_call_error.h"

namespace lexaro {

// True for a uevent message that reports a hidraw device added or removed. Takes both the
// kernel's messages ("add@/devices/...\0ACTION=add\0SUBSYSTEM=hidraw\0...") and udev's (a
// "libudev" header followed by the same KEY=VALUE properties), checking every length it reads.
bool IsHidrawAddOrRemove(const char* message, std::size_t length);

// Whether a uevent message is taken: from the kernel (netlink port 0) or from a process of root
// (udev). Anyone else could fake a device coming or going.
bool IsTrustedUeventSender(std::uint32_t netlink_port, std::uint32_t uid);

// A netlink uevent socket that tells when a hidraw device comes or goes: the stand-in for the
// desktop's device-change notification. It listens to the kernel's messages and to udev's; udev's
// come once the node's access rights are set, so a board that was not yet openable at the kernel's
// message is found at udev's. The caller watches Fd() in its event loop (poll, a socket notifier)
// and calls ReadPending() when it is readable.
class UeventWatcher {
  public:
    UeventWatcher();
    ~UeventWatcher();
    UeventWatcher(const UeventWatcher&) = delete;
    UeventWatcher& operator=(const UeventWatcher&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // The socket or bind failure when it is not open.
    const SystemCallError& Error() const { return error_; }
    int Fd() const { return fd_; }

    // Reads every message waiting (without blocking); true when one of them, from a trusted
    // sender, was a hidraw add or remove.
    bool ReadPending();

  private:
    int fd_ = -1;
    SystemCallError error_;
};

}  // namespace lexaro
