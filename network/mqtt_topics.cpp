/*
 * Builds the topic strings of one instance under lexaro/NAME/ and the Home Assistant discovery
 * configs that point at them, and turns an incoming topic and payload back into a command. The
 * constructor checks the name once, so every string built later from name_ or base_ holds no MQTT
 * wildcard and no '/'. CommandTarget is the reverse of RelaySet and RunSet, and ParseMqttSwitch
 * reads the payload that arrives on those topics.
 */
#include "network/mqtt_topics.h"

#include <cctype>
#include <stdexcept>

namespace lexaro::network {
namespace {

// The ASCII ranges are spelled out, so the answer does not depend on the C locale as isalnum's
// would.
bool AllowedInName(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// The cast to unsigned char keeps a byte above 127 from reaching isspace as a negative value.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// Only a is folded to upper case, so b must already be upper case, as the literals of
// ParseMqttSwitch are: "toggle" matches "TOGGLE", but "TOGGLE" would never match "toggle".
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

}  // namespace

// base_ is built from name_ in the initializer list, which works because name_ is declared before
// base_; the name is checked only afterwards, but a bad one still throws before the object can be
// used.
MqttTopics::MqttTopics(std::string name) : name_(std::move(name)), base_("lexaro/" + name_ + "/") {
    if (name_.empty()) throw std::invalid_argument("the name for MQTT is empty");
    for (char c : name_)
        if (!AllowedInName(c))
            throw std::invalid_argument("the name for MQTT \"" + name_ +
                                        "\" may hold only letters, digits, '_' and '-'");
}

std::string MqttTopics::Availability() const {
    return base_ + "availability";
}
std::string MqttTopics::RelayState(int relay) const {
    return base_ + "relay/" + std::to_string(relay) + "/state";
}
std::string MqttTopics::RelaySet(int relay) const {
    return base_ + "relay/" + std::to_string(relay) + "/set";
}
std::string MqttTopics::RunState() const {
    return base_ + "run/state";
}
std::string MqttTopics::RunSet() const {
    return base_ + "run/set";
}
std::string MqttTopics::RelaySetFilter() const {
    return base_ + "relay/+/set";
}
std::string MqttTopics::RunSetFilter() const {
    return RunSet();
}

// With name "garage", relay 3 gives "homeassistant/switch/lexaro_garage/relay_3/config".
std::string MqttTopics::RelayConfigTopic(int relay) const {
    return "homeassistant/switch/lexaro_" + name_ + "/relay_" + std::to_string(relay) + "/config";
}
std::string MqttTopics::RunConfigTopic() const {
    return "homeassistant/switch/lexaro_" + name_ + "/run/config";
}

nlohmann::json MqttTopics::SwitchConfig(const std::string& id, const std::string& label,
                                        const std::string& state, const std::string& command,
                                        const MqttDevice& device) const {
    // node serves as the device identifier and the prefix of unique_id and object_id, so every
    // switch of one instance falls under one device: name "garage" with id "relay_3" gives
    // "lexaro_garage_relay_3".
    const std::string node = "lexaro_" + name_;
    return {
        {"name", label},
        {"unique_id", node + "_" + id},
        {"object_id", node + "_" + id},
        {"state_topic", state},
        {"command_topic", command},
        {"availability_topic", Availability()},
        {"payload_available", "online"},
        {"payload_not_available", "offline"},
        {"payload_on", "ON"},
        {"payload_off", "OFF"},
        {"state_on", "ON"},
        {"state_off", "OFF"},
        {"retain", false},
        {"device",
         {{"identifiers", nlohmann::json::array({node})},
          {"name", "Lexaro " + name_},
          {"manufacturer", "Lexaro"},
          {"model", device.model},
          {"sw_version", device.sw_version}}},
    };
}

nlohmann::json MqttTopics::RelayConfig(int relay, const MqttDevice& device) const {
    const std::string number = std::to_string(relay);
    return SwitchConfig("relay_" + number, "Relay " + number, RelayState(relay), RelaySet(relay),
                        device);
}

nlohmann::json MqttTopics::RunConfig(const MqttDevice& device) const {
    return SwitchConfig("run", "Run", RunState(), RunSet(), device);
}

// With base_ "lexaro/garage/", "lexaro/garage/relay/5/set" leaves "relay/5/set", 11 characters (6
// + 1 + 4) with digit '5', so 5; "relay/9/set" and "relay/10/set" give nullopt.
std::optional<int> MqttTopics::CommandTarget(std::string_view topic) const {
    // substr clamps to the topic's length, so a topic shorter than base_ simply compares unequal.
    if (topic.substr(0, base_.size()) != base_) return std::nullopt;
    topic.remove_prefix(base_.size());
    if (topic == "run/set") return 0;
    constexpr std::string_view kRelay = "relay/";
    constexpr std::string_view kSet = "/set";
    if (topic.size() == kRelay.size() + 1 + kSet.size() &&
        topic.substr(0, kRelay.size()) == kRelay && topic.substr(kRelay.size() + 1) == kSet) {
        const char digit = topic[kRelay.size()];
        if (digit >= '1' && digit <= '0' + kRelays) return digit - '0';
    }
    return std::nullopt;
}

// " on \n" is trimmed to "on", which matches "ON" and gives On.
std::optional<MqttSwitch> ParseMqttSwitch(std::string_view payload) {
    payload = Trimmed(payload);
    if (EqualNoCase(payload, "ON")) return MqttSwitch::On;
    if (EqualNoCase(payload, "OFF")) return MqttSwitch::Off;
    if (EqualNoCase(payload, "TOGGLE")) return MqttSwitch::Toggle;
    return std::nullopt;
}

}  // namespace lexaro::network
