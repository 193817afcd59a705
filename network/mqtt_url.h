#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lexaro::network {

// A broker's address from --mqtt: mqtt://[user[:password]@]host[:port] or mqtts://… (TLS).
struct MqttUrl {
    bool tls = false;
    std::string host;  // without the brackets of an IPv6 address
    std::uint16_t port = 0;
    bool has_user = false;
    std::string user;  // percent-decoded
    bool has_password = false;
    std::string password;  // percent-decoded; never printed

    // The URL as it may be shown: scheme, user, host and port, never the password.
    std::string Shown() const;
};

// A URL that cannot be used; what() never holds the password.
class MqttUrlError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

inline constexpr std::uint16_t kMqttPort = 1883;
inline constexpr std::uint16_t kMqttsPort = 8883;

// Throws MqttUrlError with the reason and the URL without its password.
MqttUrl ParseMqttUrl(std::string_view text);

// The text of a URL as it may be shown in an error: whatever stands between a ':' of the user
// part and its '@' is left out. Works on malformed text too.
std::string WithoutPassword(std::string_view text);

}  // namespace lexaro::network
