#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lexaro::network {

// Reads the API token from path, or creates the file (mode 0600, 32 random bytes as 64 hex
// digits) when it does not exist. A file that group or others may read is refused, as is an
// empty one. None with the reason in error.
std::optional<std::string> LoadOrCreateTokenFile(const std::string& path, std::string& error);

// Where a token file goes when the listener reaches beyond loopback and none was given:
// $STATE_DIRECTORY/token (a service's state folder), else $XDG_STATE_HOME/lexaro/token, else
// ~/.local/state/lexaro/token. Its folder is created (0700) when missing.
std::optional<std::string> DefaultTokenPath(std::string& error);

// Compares a token sent with the expected one in time that depends on neither's content.
bool TokenMatches(std::string_view sent, std::string_view expected);

// The token of an "Authorization: Bearer TOKEN" value; empty when it is no bearer token.
std::string_view BearerToken(std::string_view authorization);

// Which Host headers name this server: an IP address literal (a rebinding page's Host is a
// name of its own, never one of ours), localhost, or a name allowed by hand; with or without
// the listening port.
class HostCheck {
  public:
    HostCheck(std::uint16_t port, std::vector<std::string> allowed_names);
    bool Allows(std::string_view host) const;

  private:
    std::uint16_t port_;
    std::vector<std::string> allowed_;  // lowercase
};

// Requests per client address: a token bucket each (rate per second, burst at most).
class RateLimiter {
  public:
    using Clock = std::chrono::steady_clock;
    RateLimiter(double rate, double burst) : rate_(rate), burst_(burst) {}
    // Takes one token of the address's bucket; false when it is empty.
    bool Take(const std::string& address, Clock::time_point now = Clock::now());

  private:
    struct Bucket {
        double tokens;
        Clock::time_point last;
    };
    double rate_;
    double burst_;
    std::unordered_map<std::string, Bucket> buckets_;
    Clock::time_point last_sweep_{};
};

}  // namespace lexaro::network
