/*
 * Parses the --mqtt text into an MqttUrl: the scheme picks TLS and the default port, then come an
 * optional percent-decoded user and password, the host (bracketed for IPv6) and an optional port,
 * and only a lone '/' may follow. Every failure goes through Fail, which quotes the text through
 * WithoutPassword. Shown rebuilds a printable form from the parsed fields, again leaving the
 * password out.
 */
#include "network/mqtt_url.h"

#include <charconv>
#include <optional>

#include "network/percent_decoding.h"

namespace lexaro::network {
namespace {

// Never returns, so after the else branch of ParseMqttUrl begin is always set when it is read.
[[noreturn]] void Fail(std::string_view text, const std::string& reason) {
    throw MqttUrlError("MQTT URL \"" + WithoutPassword(text) + "\": " + reason);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// The authority: from after "://" to the first '/', '?' or '#'.
std::string_view::size_type AuthorityEnd(std::string_view text, std::size_t begin) {
    const auto end = text.find_first_of("/?#", begin);
    return end == std::string_view::npos ? text.size() : end;
}

}  // namespace

std::string WithoutPassword(std::string_view text) {
    const auto scheme_end = text.find("://");
    const std::size_t begin = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
    // The password may hold '/', '?' or '#' unencoded: the user part ends at the last '@'.
    const auto at = text.rfind('@');
    // No '@' after the scheme means no user part, so the text comes back unchanged, host:port
    // colon and all.
    if (at == std::string_view::npos || at < begin) return std::string(text);
    const auto colon = text.find(':', begin);
    // A first colon past the '@' belongs to the port, so a user without a password keeps the text
    // as it is.
    if (colon == std::string_view::npos || colon > at) return std::string(text);
    return std::string(text.substr(0, colon)) + std::string(text.substr(at));
}

std::string MqttUrl::Shown() const {
    std::string shown = tls ? "mqtts://" : "mqtt://";
    if (has_user) shown += user + "@";
    const bool ipv6 = host.find(':') != std::string::npos;
    shown += ipv6 ? "[" + host + "]" : host;
    shown += ":" + std::to_string(port);
    return shown;
}

MqttUrl ParseMqttUrl(std::string_view text) {
    MqttUrl url;
    std::size_t begin;
    if (StartsWithNoCase(text, "mqtts://")) {
        url.tls = true;
        begin = 8;
    } else if (StartsWithNoCase(text, "mqtt://")) {
        begin = 7;
    } else {
        Fail(text, "it must begin with mqtt:// or mqtts://");
    }
    // The default port stands unless a port is given below.
    url.port = url.tls ? kMqttsPort : kMqttPort;

    // The user part ends at the last '@' (a password may hold '/' or '@' unencoded).
    std::string_view rest = text.substr(begin);
    const auto at = rest.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view user_info = rest.substr(0, at);
        rest = rest.substr(at + 1);
        // Only the first colon splits, so the password may hold ':'; "u@h" leaves has_password
        // false, while "u:@h" sets it with an empty password.
        const auto colon = user_info.find(':');
        const auto user = PercentDecoded(user_info.substr(0, colon));
        if (!user) Fail(text, "the user name holds a bad %-sequence");
        if (user->empty()) Fail(text, "the user name is empty");
        url.has_user = true;
        url.user = *user;
        if (colon != std::string_view::npos) {
            const auto password = PercentDecoded(user_info.substr(colon + 1));
            if (!password) Fail(text, "the password holds a bad %-sequence");
            url.has_password = true;
            url.password = *password;
        }
    }

    const auto authority_end = AuthorityEnd(rest, 0);
    const std::string_view tail = rest.substr(authority_end);
    if (!tail.empty() && tail != "/") Fail(text, "it may not have a path, query or fragment");
    std::string_view host_port = rest.substr(0, authority_end);

    std::string_view port_text;
    bool has_port = false;
    // "[::1]:8883" gives host "::1" and port text "8883"; anything but ':' after the ']' fails.
    if (!host_port.empty() && host_port.front() == '[') {
        const auto close = host_port.find(']');
        if (close == std::string_view::npos) Fail(text, "the IPv6 address lacks its ']'");
        url.host = std::string(host_port.substr(1, close - 1));
        const std::string_view after = host_port.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') Fail(text, "only a port may follow the IPv6 address");
            has_port = true;
            port_text = after.substr(1);
        }
    } else {
        // Without brackets the first ':' starts the port, so an unbracketed "::1" leaves an empty
        // host and fails below.
        const auto colon = host_port.find(':');
        url.host = std::string(host_port.substr(0, colon));
        if (colon != std::string_view::npos) {
            has_port = true;
            port_text = host_port.substr(colon + 1);
        }
    }
    if (url.host.empty()) Fail(text, "the host is missing");
    if (url.host.find_first_of("%@[] ") != std::string::npos)
        Fail(text, "the host holds a character that a host name cannot hold");

    if (has_port) {
        unsigned value = 0;
        const auto [end, error] =
            std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
        // from_chars takes no sign or blank and the end check refuses a trailing character, so "",
        // "1883x", "0" and "70000" all fail.
        if (port_text.empty() || error != std::errc() ||
            end != port_text.data() + port_text.size() || value < 1 || value > 65535)
            Fail(text, "the port must be a number from 1 to 65535");
        url.port = static_cast<std::uint16_t>(value);
    }
    return url;
}

}  // namespace lexaro::network
