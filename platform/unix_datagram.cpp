/*
 * Wraps a Unix datagram socket that uses abstract-namespace addresses. Bound and Unnamed build an
 * address for Create, which opens and binds the socket. SendTo turns a name into an address for
 * Send, and Reply reuses the sender address that Receive stored. Failed system calls record their
 * reason in error_, and a socket whose creation failed stays closed, so later calls return false
 * or nothing.
 */
#include "platform/unix_datagram.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

namespace lexaro {
namespace {

// The abstract address: sun_path starts with a zero byte, the name follows without a terminator.
socklen_t AbstractAddress(std::string_view name, sockaddr_un* address) {
    *address = {};
    address->sun_family = AF_UNIX;
    // One byte of sun_path goes to the leading zero, so a longer name is cut: with a 108-byte
    // sun_path, a 200-character name keeps 107.
    const std::size_t length = std::min(name.size(), sizeof address->sun_path - 1);
    std::memcpy(address->sun_path + 1, name.data(), length);
    // The length covers only the name, not the zeroed tail, because abstract names compare by
    // exact length: "q" gives 2 + 1 + 1 = 4.
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

}  // namespace

DatagramSocket DatagramSocket::Create(const sockaddr_un& address, socklen_t length) {
    DatagramSocket s;
    s.fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s.fd_ < 0) {
        s.error_ = LastSystemCallError("socket");
        return s;
    }
    if (bind(s.fd_, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        s.error_ = LastSystemCallError("bind");
        // The descriptor is reset to -1, so IsOpen reports false while Error keeps the reason.
        close(s.fd_);
        s.fd_ = -1;
    }
    return s;
}

DatagramSocket DatagramSocket::Bound(std::string_view name) {
    sockaddr_un address;
    const socklen_t length = AbstractAddress(name, &address);
    return Create(address, length);
}

DatagramSocket DatagramSocket::Unnamed() {
    // Binding only the family asks the kernel for a unique abstract name.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    return Create(address, sizeof(sa_family_t));
}

DatagramSocket::~DatagramSocket() {
    if (fd_ >= 0) close(fd_);
}

DatagramSocket::DatagramSocket(DatagramSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(std::move(other.error_)) {}

DatagramSocket& DatagramSocket::operator=(DatagramSocket&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool DatagramSocket::Send(const sockaddr_un& address, socklen_t length, std::string_view data,
                          int wait_ms) {
    if (fd_ < 0) return false;
    // MSG_NOSIGNAL makes a send to a broken peer return an error instead of raising SIGPIPE.
    int flags = MSG_NOSIGNAL;
    if (wait_ms > 0) {
        // A blocking send waits for room in the receiver's queue, for at most wait_ms.
        const timeval limit{wait_ms / 1000, (wait_ms % 1000) * 1000};
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    } else {
        flags |= MSG_DONTWAIT;
    }
    for (;;) {
        const ssize_t n = sendto(fd_, data.data(), data.size(), flags,
                                 reinterpret_cast<const sockaddr*>(&address), length);
        if (n >= 0) return true;
        if (errno == EINTR) continue;
        error_ = LastSystemCallError("sendto");
        return false;
    }
}

bool DatagramSocket::SendTo(std::string_view name, std::string_view data, int wait_ms) {
    sockaddr_un address;
    const socklen_t length = AbstractAddress(name, &address);
    return Send(address, length, data, wait_ms);
}

bool DatagramSocket::Reply(const Datagram& to, std::string_view data) {
    // A Datagram that Receive never filled has from_length 0 and gets no answer.
    return to.from_length > 0 && Send(to.from, to.from_length, data, 0);
}

std::optional<DatagramSocket::Datagram> DatagramSocket::Receive(int timeout_ms) {
    if (fd_ < 0) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, timeout_ms);
    } while (r < 0 && errno == EINTR);
    // Zero means the time-out passed and a negative value means poll failed; neither yields a
    // datagram.
    if (r <= 0) return std::nullopt;
    Datagram d;
    char buffer[512];
    // recvfrom reads from_length as the room in from and replaces it with the sender address's
    // real length.
    d.from_length = sizeof d.from;
    const ssize_t n = recvfrom(fd_, buffer, sizeof buffer, MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&d.from), &d.from_length);
    if (n < 0) {
        error_ = LastSystemCallError("recvfrom");
        return std::nullopt;
    }
    d.data.assign(buffer, static_cast<std::size_t>(n));
    return d;
}

}  // namespace lexaro
