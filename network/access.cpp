/*
 * Guards the HTTP API: it reads the API token from a file or creates one, chooses the token file's
 * default place, pulls a bearer token from an Authorization value and compares it with the
 * expected one, tells whether a Host header names this server, and limits requests per client
 * address. LoadOrCreateTokenFile hands a missing file to CreateTokenFile and checks any file that
 * exists. HostCheck and RateLimiter each keep their own state, built once and asked on every
 * request.
 */
#include "network/access.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/sha.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace lexaro::network {
namespace {

// 32 random bytes become the 64 hex digits of a new token.
constexpr std::size_t kTokenBytes = 32;
// Bounds how much of a token file is gathered; a longer trimmed text is refused.
constexpr std::size_t kLongestToken = 4096;

std::string ErrorText(int error) {
    return std::strerror(error);
}

std::string Lowercase(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Drops spaces, tabs, CR and LF at both ends; text made only of these gives an empty string.
std::string Trimmed(std::string text) {
    const auto end = text.find_last_not_of(" \t\r\n");
    text.erase(end == std::string::npos ? 0 : end + 1);
    const auto begin = text.find_first_not_of(" \t\r\n");
    return begin == std::string::npos ? std::string() : text.substr(begin);
}

std::optional<std::string> CreateTokenFile(const std::string& path, std::string& error) {
    unsigned char bytes[kTokenBytes];
    std::size_t got = 0;
    // getrandom may give fewer bytes than asked, so it is called until all 32 are there; an
    // interrupted call is simply retried.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot make a token: " + ErrorText(errno);
            return std::nullopt;
        }
        got += static_cast<std::size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (const unsigned char byte : bytes) {
        // High nibble first, so byte 0xA7 becomes "a7".
        token += kHex[byte >> 4];
        token += kHex[byte & 15];
    }
    // O_EXCL fails if a file appeared at the path in the meantime instead of overwriting it, and
    // O_NOFOLLOW refuses a symbolic link there.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = "cannot create the token file '" + path + "': " + ErrorText(errno);
        return std::nullopt;
    }
    const std::string line = token + "\n";
    const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    // errno is kept before close, which may change it, so the message names the write's error.
    const int reason = errno;
    if (close(fd) != 0 || !written) {
        // A file that was not fully written or closed is removed, so the next call finds no file
        // and creates a fresh one.
        unlink(path.c_str());
        error = "cannot write the token file '" + path + "': " + ErrorText(reason);
        return std::nullopt;
    }
    return token;
}

}  // namespace

std::optional<std::string> LoadOrCreateTokenFile(const std::string& path, std::string& error) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the regular-file check below
    // then refuses it.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // Only a missing file leads to creating one; any other open error is reported.
    if (fd < 0 && errno == ENOENT) return CreateTokenFile(path, error);
    if (fd < 0) {
        error = "cannot open the token file '" + path + "': " + ErrorText(errno);
        return std::nullopt;
    }
    struct stat info {};
    std::string text;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "the token file '" + path + "' is not a regular file";
    } else if ((info.st_mode & 077) != 0) {
        error = "the token file '" + path + "' may be read by others than its owner (chmod 600 it)";
    } else {
        char buffer[512];
        ssize_t n;
        // read runs before the size test, so one more chunk may be read and dropped; at most
        // kLongestToken + 512 bytes are kept, and an overlong text is refused below.
        while ((n = read(fd, buffer, sizeof buffer)) > 0 && text.size() <= kLongestToken)
            text.append(buffer, static_cast<std::size_t>(n));
        if (n < 0) error = "cannot read the token file '" + path + "': " + ErrorText(errno);
    }
    close(fd);
    // The descriptor is closed on every path before an error from any branch above returns none.
    if (!error.empty()) return std::nullopt;
    text = Trimmed(std::move(text));
    // After trimming, a token must be non-empty, at most 4096 characters and free of inner
    // whitespace, so "abc def" is refused.
    if (text.empty() || text.size() > kLongestToken ||
        text.find_first_of(" \t\r\n") != std::string::npos) {
        error = "the token file '" + path + "' holds no token (one line without spaces)";
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> DefaultTokenPath(std::string& error) {
    std::string folder;
    // A non-empty STATE_DIRECTORY is used as it is: no "/lexaro" is added, and no folder is
    // checked or created.
    if (const char* state = std::getenv("STATE_DIRECTORY"); state && *state) {
        // systemd may give several folders, separated by colons: the first is ours.
        folder = std::string(state).substr(0, std::string(state).find(':'));
    } else {
        // XDG_STATE_HOME and HOME count only as absolute paths; an empty or relative value falls
        // through to the next choice.
        if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg == '/') {
            folder = xdg;
        } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
            folder = std::string(home) + "/.local/state";
        } else {
            error = "no folder for the token file: give --token-file";
            return std::nullopt;
        }
        folder += "/lexaro";
        // The parents as mkdir -p would make them; only ours needs to be private.
        for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
             slash = folder.find('/', slash + 1))
            mkdir(folder.substr(0, slash).c_str(), 0700);
        // The parents' mkdir results are ignored and only this call decides; a folder that already
        // exists is accepted with whatever mode it has.
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot create '" + folder + "': " + ErrorText(errno);
            return std::nullopt;
        }
    }
    return folder + "/token";
}

// Equal digests stand for equal tokens, and CRYPTO_memcmp looks at all 32 bytes whatever the
// position of the first difference.
bool TokenMatches(std::string_view sent, std::string_view expected) {
    // Digests first, so that neither the length nor the content of the token shows in the time.
    unsigned char a[SHA256_DIGEST_LENGTH];
    unsigned char b[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(sent.data()), sent.size(), a);
    SHA256(reinterpret_cast<const unsigned char*>(expected.data()), expected.size(), b);
    return CRYPTO_memcmp(a, b, sizeof a) == 0;
}

// The scheme is matched without regard to case and spaces around the token are dropped, so "BEARER
// abc " gives "abc"; a value no longer than "bearer " gives empty.
std::string_view BearerToken(std::string_view authorization) {
    constexpr std::string_view kScheme = "bearer ";
    if (authorization.size() <= kScheme.size()) return {};
    for (std::size_t i = 0; i < kScheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(authorization[i])) != kScheme[i]) return {};
    std::string_view token = authorization.substr(kScheme.size());
    while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
    while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
    return token;
}

// localhost is always allowed besides the given names; all are lowercased so that Allows ignores
// case.
HostCheck::HostCheck(std::uint16_t port, std::vector<std::string> allowed_names) : port_(port) {
    for (const std::string& name : allowed_names) allowed_.push_back(Lowercase(name));
    allowed_.emplace_back("localhost");
}

bool HostCheck::Allows(std::string_view host_header) const {
    std::string host = Lowercase(host_header);
    // The port, when given, must be ours: "[::1]:8765", "127.0.0.1:8765", "porch:8765".
    const auto colon = host.rfind(':');
    const auto bracket = host.rfind(']');
    // A colon after the last ']' (or with no bracket at all) starts a port: "porch:8765" splits
    // there, while the colons of "[::1]" lie inside the brackets.
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        if (host.substr(colon + 1) != std::to_string(port_)) return false;
        host.erase(colon);
    }
    // A bracketed host is allowed exactly when its inside is a valid IPv6 address.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        boost::system::error_code ec;
        boost::asio::ip::make_address_v6(host.substr(1, host.size() - 2), ec);
        return !ec;
    }
    // An empty name, such as what ":8765" leaves once the port is cut, is refused.
    if (host.empty()) return false;
    boost::system::error_code ec;
    // Any IPv4 literal is allowed, not only loopback ones.
    boost::asio::ip::make_address_v4(host, ec);
    if (!ec) return true;
    return std::find(allowed_.begin(), allowed_.end(), host) != allowed_.end();
}

// The bucket refills by elapsed seconds times rate, capped at burst: with rate 2 and burst 5, an
// empty bucket holds 3 tokens after 1.5 s, so three requests pass and the fourth is refused.
bool RateLimiter::Take(const std::string& address, Clock::time_point now) {
    // Buckets full again are forgotten now and then, so the table stays small.
    if (now - last_sweep_ > std::chrono::seconds(10)) {
        last_sweep_ = now;
        std::erase_if(buckets_, [&](const auto& item) {
            const double seconds = std::chrono::duration<double>(now - item.second.last).count();
            return item.second.tokens + seconds * rate_ >= burst_;
        });
    }
    // An address seen for the first time gets a full bucket.
    auto [it, added] = buckets_.try_emplace(address, Bucket{burst_, now});
    Bucket& bucket = it->second;
    const double seconds = std::chrono::duration<double>(now - bucket.last).count();
    bucket.tokens = std::min(burst_, bucket.tokens + seconds * rate_);
    bucket.last = now;
    if (bucket.tokens < 1) return false;
    bucket.tokens -= 1;
    return true;
}

}  // namespace lexaro::network
