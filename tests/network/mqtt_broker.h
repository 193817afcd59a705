#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

struct mosquitto;
struct mosquitto_message;

namespace lexaro::test_support {

// A free TCP port on 127.0.0.1 (bound, read and let go).
std::uint16_t FreeLoopbackPort();

// A real mosquitto broker on 127.0.0.1 with a configuration of its own in a temporary folder
// (anonymous clients, no persistence). Stop and Start again keep the port.
class MqttBroker {
  public:
    // extra: more lines for the configuration (TLS).
    explicit MqttBroker(std::string extra = "");
    ~MqttBroker();
    MqttBroker(const MqttBroker&) = delete;
    MqttBroker& operator=(const MqttBroker&) = delete;

    void Start();
    void Stop();
    std::uint16_t Port() const { return port_; }
    const TempFolder& Folder() const { return folder_; }
    std::string Log() const;

  private:
    TempFolder folder_;
    std::uint16_t port_;
    std::string config_;
    pid_t pid_ = -1;
};

// One message a watching client received.
struct MqttMessage {
    std::string topic;
    std::string payload;
    bool retain = false;
};

// A libmosquitto client on its own thread that subscribes to everything and keeps what comes.
class MqttWatcher {
  public:
    explicit MqttWatcher(std::uint16_t port, std::string filter = "#");
    ~MqttWatcher();
    MqttWatcher(const MqttWatcher&) = delete;
    MqttWatcher& operator=(const MqttWatcher&) = delete;

    // Waits until a message on topic has come (the last one is returned) or throws.
    MqttMessage WaitFor(const std::string& topic,
                        std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Waits until topic's latest payload is payload; false after the limit.
    bool WaitForPayload(const std::string& topic, const std::string& payload,
                        std::chrono::milliseconds limit = std::chrono::seconds(10));
    std::vector<MqttMessage> Messages() const;
    void Clear();
    void Publish(const std::string& topic, const std::string& payload, bool retain = false);

  private:
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnSubscribe(mosquitto*, void* self, int, int, const int*);
    mosquitto* client_ = nullptr;
    std::string filter_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    bool subscribed_ = false;
    std::vector<MqttMessage> messages_;
};

}  // namespace lexaro::test_support
