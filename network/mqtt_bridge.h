#pragma once

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "network/mqtt_topics.h"
#include "network/mqtt_url.h"
#include "scheduling/pattern.h"

namespace lexaro::network {

struct MqttBridgeOptions {
    MqttUrl url;
    std::string name;  // the instance's name in the topics (see MqttTopics)
    std::string model = "Relay time switch";
    std::string sw_version;
    // Certificates trusted for mqtts://: empty for the system's store, else a PEM file.
    std::string ca_file;
    // A command from a …/set topic: relay 1 to 8, or the run.
    std::function<void(int relay, MqttSwitch)> on_relay_command;
    std::function<void(MqttSwitch)> on_run_command;
    // One line about the connection (connected, lost, the next attempt); never the password.
    std::function<void(const std::string&)> log;
    // Waits between attempts: the first, doubling up to the longest.
    std::chrono::milliseconds first_retry{1000};
    std::chrono::milliseconds longest_retry{60000};
    // A broker that takes the connection but does not answer it is left after this.
    std::chrono::milliseconds connect_timeout{10000};
    int keepalive_seconds = 30;
};

// The MQTT side of serve: keeps a connection to the broker, publishes the relays and the run as
// retained states, the availability and the Home Assistant discovery configs, and hands the
// commands of the …/set topics to the callbacks.
//
// Everything happens on the thread that runs io: the broker's socket is watched by io (no
// library thread), the host is looked up by io's resolver, and every socket operation is
// non-blocking, so a broker that is slow, gone or silent never holds up the loop. The
// connection is made again after a loss, waiting 1 s, then twice as long each time up to 60 s;
// every new connection publishes the availability, the discovery configs and the whole state.
class MqttBridge {
  public:
    // Starts connecting. Throws std::invalid_argument for a name that cannot be a topic level.
    MqttBridge(boost::asio::io_context& io, MqttBridgeOptions options);
    // Publishes "offline" and disconnects when connected (without waiting for the broker).
    ~MqttBridge();
    MqttBridge(const MqttBridge&) = delete;
    MqttBridge& operator=(const MqttBridge&) = delete;

    // The current state: relay N is bit N-1. Publishes what changed since the last call (all of
    // it after a reconnect); kept for the next connection while there is none.
    void PublishState(RelayWord relays, bool running);
    // The broker has accepted the connection.
    bool Connected() const;

    class Impl;

  private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace lexaro::network
