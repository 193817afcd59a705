#include "platform/uevent_watcher.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace lexaro {
namespace {

constexpr unsigned kKernelGroup = 1;
constexpr unsigned kUdevGroup = 2;

// udev's message header: "libudev\0", magic, header size, then where the properties lie.
constexpr std::string_view kUdevPrefix{"libudev\0", 8};
constexpr std::uint32_t kUdevMagic = 0xfeedcafe;
struct UdevHeader {
    char prefix[8];
    std::uint32_t magic;  // network byte order
    std::uint32_t header_size;
    std::uint32_t properties_off;
    std::uint32_t properties_len;
};

// The KEY=VALUE\0 list of a message; empty when the header does not check out.
std::string_view Properties(const char* message, std::size_t length) {
    const std::string_view whole(message, length);
    if (whole.substr(0, kUdevPrefix.size()) == kUdevPrefix) {
        UdevHeader header;
        if (length < sizeof header) return {};
        std::memcpy(&header, message, sizeof header);
        if (ntohl(header.magic) != kUdevMagic) return {};
        if (header.properties_off > length ||
            header.properties_len > length - header.properties_off)
            return {};
        return whole.substr(header.properties_off, header.properties_len);
    }
    // The kernel's: "action@devpath\0" first.
    const std::size_t first_end = whole.find('\0');
    if (first_end == std::string_view::npos || whole.find('@') > first_end) return {};
    return whole.substr(first_end + 1);
}

}  // namespace

bool IsHidrawAddOrRemove(const char* message, std::size_t length) {
    std::string_view rest = Properties(message, length);
    bool hidraw = false;
    bool add_or_remove = false;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\0');
        const std::string_view property = rest.substr(0, end);
        if (property == "SUBSYSTEM=hidraw") hidraw = true;
        if (property == "ACTION=add" || property == "ACTION=remove") add_or_remove = true;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return hidraw && add_or_remove;
}

bool IsTrustedUeventSender(std::uint32_t netlink_port, std::uint32_t uid) {
    return netlink_port == 0 || uid == 0;
}

UeventWatcher::UeventWatcher() {
    fd_ = socket(AF_NETLINK, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    if (fd_ < 0) {
        error_ = LastSystemCallError("socket");
        return;
    }
    // The sender's credentials come with every message, so a forged one can be told apart.
    const int on = 1;
    if (setsockopt(fd_, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
        error_ = LastSystemCallError("setsockopt");
        close(fd_);
        fd_ = -1;
        return;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = kKernelGroup | kUdevGroup;
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error_ = LastSystemCallError("bind");
        close(fd_);
        fd_ = -1;
    }
}

UeventWatcher::~UeventWatcher() {
    if (fd_ >= 0) close(fd_);
}

bool UeventWatcher::ReadPending() {
    if (fd_ < 0) return false;
    bool changed = false;
    char buffer[8192];
    for (;;) {
        sockaddr_nl from{};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        iovec part{buffer, sizeof buffer};
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(fd_, &message, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            // EAGAIN: nothing more waiting. ENOBUFS: messages were lost while the loop was
            // busy; one of them may have been ours.
            if (errno == ENOBUFS) {
                changed = true;
                continue;
            }
            break;
        }
        // Any local process may send to the uevent groups: only the kernel and root count.
        const cmsghdr* header = CMSG_FIRSTHDR(&message);
        if (!header || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_CREDENTIALS)
            continue;
        ucred sender{};
        std::memcpy(&sender, CMSG_DATA(header), sizeof sender);
        if (!IsTrustedUeventSender(from.nl_pid, sender.uid)) continue;
        if (IsHidrawAddOrRemove(buffer, static_cast<std::size_t>(n))) changed = true;
    }
    return changed;
}

}  // namespace lexaro
