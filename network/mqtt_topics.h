#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace lexaro::network {

// What a command topic asks for: switch on, off, or to the other state.
enum class MqttSwitch { On, Off, Toggle };

// What the device tells Home Assistant about itself in each discovery config.
struct MqttDevice {
    std::string name;  // the instance's name (--name); letters, digits, '_' and '-'
    std::string model;
    std::string sw_version;
};

// The topics of one instance (lexaro/NAME/…) and the discovery configs under homeassistant/.
class MqttTopics {
  public:
    static constexpr int kRelays = 8;

    // Throws std::invalid_argument when name is empty or holds other characters than ASCII
    // letters, digits, '_' and '-' (MQTT wildcards and '/' would change the topics).
    explicit MqttTopics(std::string name);

    const std::string& Name() const { return name_; }
    std::string Availability() const;
    std::string RelayState(int relay) const;  // relay 1 to 8
    std::string RelaySet(int relay) const;
    std::string RunState() const;
    std::string RunSet() const;
    // The filters that catch every command topic.
    std::string RelaySetFilter() const;
    std::string RunSetFilter() const;

    std::string RelayConfigTopic(int relay) const;
    std::string RunConfigTopic() const;
    nlohmann::json RelayConfig(int relay, const MqttDevice& device) const;
    nlohmann::json RunConfig(const MqttDevice& device) const;

    // A command topic: relay 1 to 8, or 0 for the run; nullopt for any other topic.
    std::optional<int> CommandTarget(std::string_view topic) const;

  private:
    nlohmann::json SwitchConfig(const std::string& id, const std::string& label,
                                const std::string& state, const std::string& command,
                                const MqttDevice& device) const;
    std::string name_;
    std::string base_;  // lexaro/NAME/
};

// "ON", "OFF" or "TOGGLE" (any case, surrounding blanks ignored); nullopt otherwise.
std::optional<MqttSwitch> ParseMqttSwitch(std::string_view payload);

}  // namespace lexaro::network
