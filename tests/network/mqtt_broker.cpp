/*
 * Runs a mosquitto broker as a child process on a free loopback port and provides MqttWatcher, a
 * libmosquitto client that records messages for tests. MqttBroker writes its configuration once in
 * the constructor. Start forks, execs the broker and polls the port until it accepts, and Stop
 * terminates and reaps it, so the port and configuration survive a restart. MqttWatcher connects,
 * starts libmosquitto's own thread and waits until the chain OnConnect, subscribe, OnSubscribe has
 * set subscribed_. OnMessage then appends under mutex_ and notifies arrived_, which WaitFor and
 * WaitForPayload wait on from the test thread.
 */
#include "tests/network/mqtt_broker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace lexaro::test_support {
namespace {

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// A plain TCP connect is the readiness probe for the broker. The socket is closed whether or not
// the connect succeeds.
bool Accepts(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = Loopback(port);
    const bool connected =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

}  // namespace

// Port 0 makes the kernel choose a free port. getsockname reads it back, and the socket is closed
// before the port is returned.
std::uint16_t FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        close(fd);
        throw std::runtime_error("no free port");
    }
    close(fd);
    return ntohs(address.sin_port);
}

// The port is chosen before the configuration is written, because the listener line needs it.
// extra is appended last.
MqttBroker::MqttBroker(std::string extra) : port_(FreeLoopbackPort()) {
    // Run as the user starting it (root included), so it can read the folder.
    config_ = folder_.Write("mosquitto.conf", "listener " + std::to_string(port_) +
                                                  " 127.0.0.1\n"
                                                  "allow_anonymous true\n"
                                                  "persistence false\n"
                                                  "user root\n"
                                                  "log_dest stderr\n" +
                                                  extra);
    Start();
}

MqttBroker::~MqttBroker() {
    Stop();
}

void MqttBroker::Start() {
    // Does nothing while a broker is already running.
    if (pid_ > 0) return;
    // The log path is built before fork, so the child only has to open, dup2 and exec.
    const std::string log = folder_.File("broker.log");
    pid_ = fork();
    if (pid_ == 0) {
        // Append mode keeps the output of every restart in one file, which Log reads back when a
        // start fails.
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(out, 1);
        dup2(out, 2);
        // Runs the broker binary named by LEXARO_MOSQUITTO with the configuration written in the
        // constructor.
        execl(LEXARO_MOSQUITTO, "mosquitto", "-c", config_.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Polls every 20 ms for up to 10 s. A WNOHANG waitpid that returns the pid means the broker
    // has already exited, so the loop fails early instead of waiting out the limit.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Accepts(port_)) {
        if (std::chrono::steady_clock::now() > limit || waitpid(pid_, nullptr, WNOHANG) == pid_) {
            // Resetting pid_ keeps Stop and the destructor from signalling a process that has
            // already been reaped.
            pid_ = -1;
            throw std::runtime_error("the broker did not start: " + Log());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void MqttBroker::Stop() {
    if (pid_ <= 0) return;
    // SIGTERM, then a blocking wait, so the process is gone and reaped before Start can run again.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::string MqttBroker::Log() const {
    std::ifstream in(folder_.File("broker.log"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

MqttWatcher::MqttWatcher(std::uint16_t port, std::string filter) : filter_(std::move(filter)) {
    // The library is initialised before the client is made. Passing this as user data lets the
    // static callbacks find the watcher, and the null id with a clean session asks the library for
    // a random client id.
    mosquitto_lib_init();
    client_ = mosquitto_new(nullptr, true, this);
    mosquitto_connect_callback_set(client_, &MqttWatcher::OnConnect);
    mosquitto_message_callback_set(client_, &MqttWatcher::OnMessage);
    mosquitto_subscribe_callback_set(client_, &MqttWatcher::OnSubscribe);
    // A keep-alive of 30 s.
    if (mosquitto_connect(client_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS)
        throw std::runtime_error("the watcher cannot connect");
    // The network thread starts after the callbacks are set. OnConnect runs on that thread and
    // subscribes.
    mosquitto_loop_start(client_);
    std::unique_lock lock(mutex_);
    // The constructor waits for the subscription, not just the connection. This way a message
    // published after it returns is received.
    if (!arrived_.wait_for(lock, std::chrono::seconds(10), [this] { return subscribed_; }))
        throw std::runtime_error("the watcher did not subscribe");
}

MqttWatcher::~MqttWatcher() {
    // Disconnects, waits for the network thread to end, and only then frees the client.
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);
    mosquitto_destroy(client_);
}

void MqttWatcher::OnConnect(mosquitto* client, void* self, int rc) {
    auto* watcher = static_cast<MqttWatcher*>(self);
    // A refused connection leads to no subscribe, so the constructor times out.
    if (rc != 0) return;
    // Subscribes with QoS 1.
    mosquitto_subscribe(client, nullptr, watcher->filter_.c_str(), 1);
}

// Any subscription acknowledgement marks the watcher as ready.
void MqttWatcher::OnSubscribe(mosquitto*, void* self, int, int, const int*) {
    auto* watcher = static_cast<MqttWatcher*>(self);
    std::lock_guard lock(watcher->mutex_);
    watcher->subscribed_ = true;
    watcher->arrived_.notify_all();
}

void MqttWatcher::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* watcher = static_cast<MqttWatcher*>(self);
    std::lock_guard lock(watcher->mutex_);
    // The payload is copied by length, since it need not end in a NUL. The retain flag shows
    // whether the broker replayed a stored message.
    watcher->messages_.push_back(
        {message->topic,
         std::string(static_cast<const char*>(message->payload), message->payloadlen),
         message->retain});
    watcher->arrived_.notify_all();
}

MqttMessage MqttWatcher::WaitFor(const std::string& topic, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    const MqttMessage* found = nullptr;
    // The predicate runs under the lock on each notification. Searching newest-first finds the
    // last message on topic. found points into messages_ and is read while the lock is still held.
    const bool came = arrived_.wait_for(lock, limit, [&] {
        for (auto it = messages_.rbegin(); it != messages_.rend(); ++it)
            if (it->topic == topic) return (found = &*it) != nullptr;
        return false;
    });
    if (!came) throw std::runtime_error("no message on " + topic);
    return *found;
}

bool MqttWatcher::WaitForPayload(const std::string& topic, const std::string& payload,
                                 std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // Only the newest message on topic counts. An older message with the right payload does not
    // satisfy the wait.
    return arrived_.wait_for(lock, limit, [&] {
        for (auto it = messages_.rbegin(); it != messages_.rend(); ++it)
            if (it->topic == topic) return it->payload == payload;
        return false;
    });
}

std::vector<MqttMessage> MqttWatcher::Messages() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so callers can iterate while the network thread keeps
    // appending.
    return messages_;
}

void MqttWatcher::Clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
}

void MqttWatcher::Publish(const std::string& topic, const std::string& payload, bool retain) {
    // Publishes with QoS 1. retain asks the broker to keep the payload for clients that subscribe
    // later.
    mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                      payload.data(), 1, retain);
}

}  // namespace lexaro::test_support
