#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/system_call_error.h"

namespace lexaro {

// A Unix datagram socket in the abstract namespace: names are plain text, need no file and vanish
// with the socket.
class DatagramSocket {
  public:
    struct Datagram {
        std::string data;
        sockaddr_un from{};
        socklen_t from_length = 0;
    };

    // A socket bound to the abstract name (given without the leading zero byte).
    static DatagramSocket Bound(std::string_view name);
    // A socket with a name the kernel picks, so that answers can come back to it.
    static DatagramSocket Unnamed();

    DatagramSocket() = default;
    ~DatagramSocket();
    DatagramSocket(DatagramSocket&& other) noexcept;
    DatagramSocket& operator=(DatagramSocket&& other) noexcept;
    DatagramSocket(const DatagramSocket&) = delete;
    DatagramSocket& operator=(const DatagramSocket&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    const SystemCallError& Error() const { return error_; }

    // Sends one datagram to the socket bound to the abstract name; false when nobody is bound
    // there or the send fails. When the receiver's queue is full it waits up to wait_ms for room
    // (0: not at all).
    bool SendTo(std::string_view name, std::string_view data, int wait_ms = 0);
    // Answers the sender of a datagram received.
    bool Reply(const Datagram& to, std::string_view data);
    // Receives one datagram, waiting up to timeout_ms (negative: no limit). Nothing on time-out
    // or failure.
    std::optional<Datagram> Receive(int timeout_ms);

  private:
    static DatagramSocket Create(const sockaddr_un& address, socklen_t length);
    bool Send(const sockaddr_un& address, socklen_t length, std::string_view data, int wait_ms);

    int fd_ = -1;
    SystemCallError error_;
};

}  // namespace lexaro
