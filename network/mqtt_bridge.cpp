/*
 * Connects the program's relay and run state to an MQTT broker through libmosquitto, with socket
 * reads, writes and keep-alive checks triggered by waits and timers on the caller's io_context
 * rather than by a thread of the library. Start creates the client, sets the will and TLS, starts
 * a half-second misc tick and resolves the broker host. Each address found is tried in turn: the
 * library's socket is wrapped in a stream_descriptor, and every library call ends in AfterCall,
 * which notices a closed or refused connection. A refused, silent or lost connection leads to the
 * next address or to a retry after a delay that doubles up to a limit. Once accepted, the bridge
 * subscribes to the command topics and publishes availability, configs and state, later only
 * changed state; commands are posted to the io_context and handed to the option callbacks.
 */
#include "network/mqtt_bridge.h"

#include <mosquitto.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace lexaro::network {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// libmosquitto's keep-alive and time-outs are checked by its "misc" call; twice a second is
// often enough for a keep-alive counted in seconds.
constexpr std::chrono::milliseconds kMiscInterval{500};

// call_once makes the library set up once per process, however many bridges start and from
// whichever thread.
void InitLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// error_number: errno right after the call that returned rc.
std::string ErrorText(int rc, int error_number) {
    // MOSQ_ERR_ERRNO means the real cause is in errno, so the saved number is used; the trailing
    // period is dropped because the text sits inside the log sentences.
    std::string text = rc == MOSQ_ERR_ERRNO ? std::strerror(error_number) : mosquitto_strerror(rc);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// libmosquitto is given the address looked up, so it would name that address in the TLS
// handshake: the host name goes in instead, just before the first message is written.
void NameServer(const SSL* ssl, int where, int) {
    // The callback sees every info event; only the start of a handshake matters, and the host
    // pointer is the one SetUpTls stored, pointing into options_.url.host.
    if (!(where & SSL_CB_HANDSHAKE_START)) return;
    const auto* host = static_cast<const char*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    if (host) SSL_set_tlsext_host_name(const_cast<SSL*>(ssl), host);
}

bool IsAddress(const std::string& host) {
    boost::system::error_code error;
    asio::ip::make_address(host, error);
    return !error;
}

// A snapshot compared between what is current and what was last published; bit relay-1 of relays
// holds that relay.
struct StateBits {
    RelayWord relays = 0;
    bool running = false;
};

}  // namespace

// Held by shared_ptr so that waits and posted work can keep a weak reference; libmosquitto's
// static callbacks get this object back as their user pointer.
class MqttBridge::Impl : public std::enable_shared_from_this<Impl> {
  public:
    Impl(asio::io_context& io, MqttBridgeOptions options)
        : io_(io),
          options_(std::move(options)),
          topics_(options_.name),
          resolver_(io),
          misc_timer_(io),
          retry_timer_(io),
          connect_timer_(io),
          retry_delay_(options_.first_retry) {}

    ~Impl() { Stop(); }

    void Start() {
        InitLibrary();
        const std::string client_id = "lexaro-" + options_.name;
        // Clean session is asked for, so the subscriptions are made again in Connack after every
        // connect.
        mosq_ = mosquitto_new(client_id.c_str(), true, this);
        if (!mosq_) throw std::runtime_error("MQTT: cannot create a client");
        // Told that another loop drives it, the library only queues what is published, and
        // every write happens when the loop finds the socket writable.
        mosquitto_threaded_set(mosq_, true);
        mosquitto_connect_callback_set(mosq_, &Impl::OnConnect);
        mosquitto_message_callback_set(mosq_, &Impl::OnMessage);
        const std::string availability = topics_.Availability();
        // Retained at QoS 1, so the broker itself marks the device offline if the connection ends
        // without a disconnect; 7 is the length of "offline".
        mosquitto_will_set(mosq_, availability.c_str(), 7, "offline", 1, true);
        const MqttUrl& url = options_.url;
        if (url.has_user)
            mosquitto_username_pw_set(mosq_, url.user.c_str(),
                                      url.has_password ? url.password.c_str() : nullptr);
        // The TLS context has to be in place before any connect is started.
        if (url.tls) SetUpTls();
        TickMisc();
        Resolve();
    }

    void Stop() {
        if (!mosq_) return;
        // Set first, so any handler that the cancels below still let run returns without acting.
        stopping_ = true;
        resolver_.cancel();
        misc_timer_.cancel();
        retry_timer_.cancel();
        connect_timer_.cancel();
        if (connected_) {
            // Written now when the socket takes it (it never waits); else the broker sends
            // the will once the connection is gone.
            Publish(topics_.Availability(), "offline", true);
            mosquitto_disconnect(mosq_);
            // One write pass sends the queued offline message and the disconnect before the client
            // is destroyed.
            mosquitto_loop_write(mosq_, 1);
        }
        connected_ = false;
        DropSocket();
        mosquitto_destroy(mosq_);
        mosq_ = nullptr;
    }

    void PublishState(RelayWord relays, bool running) {
        // Kept even while disconnected, so PublishAll can send it as soon as a connection is
        // accepted.
        current_ = StateBits{relays, running};
        if (!connected_) return;
        PublishChanges();
        // The publishes are only queued, so a write wait must be armed for them.
        ArmWaits();
    }

    bool Connected() const { return connected_; }

  private:
    template <class Handler>
    auto Guarded(Handler handler) {
        // The weak reference lets a pending wait outlive the Impl; once it is gone or stopping,
        // the handler is skipped.
        return [weak = weak_from_this(), handler](auto&&... args) {
            if (auto self = weak.lock(); self && !self->stopping_) (self.get()->*handler)(args...);
        };
    }

    void Log(const std::string& line) const {
        if (options_.log) options_.log("mqtt: " + line);
    }

    void SetUpTls() {
        SSL_CTX* context = SSL_CTX_new(TLS_client_method());
        if (!context) throw std::runtime_error("MQTT: cannot set up TLS");
        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
        const bool loaded =
            options_.ca_file.empty()
                ? SSL_CTX_set_default_verify_paths(context) == 1
                : SSL_CTX_load_verify_locations(context, options_.ca_file.c_str(), nullptr) == 1;
        if (!loaded) {
            SSL_CTX_free(context);
            throw std::runtime_error("MQTT: cannot load the trusted certificates");
        }
        // With no verify callback, a chain that does not verify makes the handshake fail.
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
        // The certificate must name the host of the URL, not the address it was found at.
        X509_VERIFY_PARAM* check = SSL_CTX_get0_param(context);
        const std::string& host = options_.url.host;
        if (IsAddress(host)) {
            X509_VERIFY_PARAM_set1_ip_asc(check, host.c_str());
        } else {
            // A wildcard may only stand for a whole label of the name.
            X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            X509_VERIFY_PARAM_set1_host(check, host.c_str(), 0);
            SSL_CTX_set_app_data(context, const_cast<char*>(host.c_str()));
            SSL_CTX_set_info_callback(context, &NameServer);
        }
        // libmosquitto takes a reference of its own and uses the context as it is.
        mosquitto_int_option(mosq_, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
        const int rc = mosquitto_void_option(mosq_, MOSQ_OPT_SSL_CTX, context);
        SSL_CTX_free(context);
        if (rc != MOSQ_ERR_SUCCESS)
            throw std::runtime_error("MQTT: cannot set up TLS: " + ErrorText(rc, errno));
    }

    // Looking up -------------------------------------------------------------------------
    void Resolve() {
        resolver_.async_resolve(options_.url.host, std::to_string(options_.url.port),
                                Guarded(&Impl::OnResolved));
    }

    void OnResolved(const boost::system::error_code& error, tcp::resolver::results_type results) {
        // Aborted only by Stop's cancel; anything else is a failed lookup and leads to a retry.
        if (error == asio::error::operation_aborted) return;
        if (error) {
            ScheduleRetry("cannot find the host (" + error.message() + ")");
            return;
        }
        // The list is rebuilt at every lookup, so each retry starts again with the first address.
        endpoints_.clear();
        for (const auto& entry : results) endpoints_.push_back(entry.endpoint());
        next_endpoint_ = 0;
        ConnectNext();
    }

    // Connecting -------------------------------------------------------------------------
    // The next address found, or the wait before the next attempt when none is left.
    void ConnectNext() {
        while (next_endpoint_ < endpoints_.size()) {
            const tcp::endpoint endpoint = endpoints_[next_endpoint_++];
            const std::string address = endpoint.address().to_string();
            // Cleared per attempt so the reason of an earlier address is not reported for this
            // one.
            refused_.clear();
            timed_out_ = false;
            const int rc = mosquitto_connect_async(mosq_, address.c_str(), endpoint.port(),
                                                   options_.keepalive_seconds);
            // Success with a socket means the TCP connect has begun; the CONNACK arrives later
            // through OnReadable.
            if (rc == MOSQ_ERR_SUCCESS && mosquitto_socket(mosq_) >= 0) {
                WatchSocket();
                // A timer handler already queued for an earlier attempt finds a different number
                // and does nothing.
                const unsigned attempt = ++attempt_;
                connect_timer_.expires_after(options_.connect_timeout);
                connect_timer_.async_wait(
                    [weak = weak_from_this(), attempt](const boost::system::error_code& error) {
                        auto self = weak.lock();
                        if (error || !self || self->stopping_) return;
                        if (attempt == self->attempt_ && !self->connected_) self->GiveUpWaiting();
                    });
                return;
            }
            // An immediate failure moves straight on; with two addresses where the first fails,
            // the second is tried within this same loop.
            last_failure_ = ErrorText(rc, errno);
            DropSocket();
        }
        // When every address failed, the reason given is that of the last one.
        ScheduleRetry(last_failure_);
    }

    void GiveUpWaiting() {
        // Makes Closed report "no answer" instead of the library's own code.
        timed_out_ = true;
        // The read that follows sees the end of the connection and the library closes it.
        if (const int fd = mosquitto_socket(mosq_); fd >= 0) ::shutdown(fd, SHUT_RDWR);
    }

    void ScheduleRetry(const std::string& why) {
        const auto seconds = std::chrono::duration<double>(retry_delay_).count();
        char wait[32];
        // %g keeps it short: 2000 ms shows as "2 s", 500 ms as "0.5 s".
        std::snprintf(wait, sizeof wait, "%g s", seconds);
        Log("cannot connect to " + options_.url.Shown() + ": " + why + "; next attempt in " + wait);
        retry_timer_.expires_after(retry_delay_);
        retry_timer_.async_wait(Guarded(&Impl::OnRetryTime));
        // Doubled after being used: with a first retry of 1 s and a longest of 60 s the waits are
        // 1, 2, 4, 8, 16, 32, 60, 60 s; Connack resets it.
        retry_delay_ = std::min(retry_delay_ * 2, options_.longest_retry);
    }

    void OnRetryTime(const boost::system::error_code& error) {
        if (!error) Resolve();
    }

    // The socket on the loop -------------------------------------------------------------
    void WatchSocket() {
        const int fd = mosquitto_socket(mosq_);
        // The library may reconnect on a new descriptor; if the same one is still wrapped, only
        // the waits need arming.
        if (socket_ && fd == watched_fd_) {
            ArmWaits();
            return;
        }
        DropSocket();
        if (fd < 0) return;
        socket_.emplace(io_, fd);
        watched_fd_ = fd;
        ArmWaits();
    }

    // Forgets the descriptor without closing it: the library owns it.
    void DropSocket() {
        // release keeps the stream_descriptor from closing the descriptor when it is destroyed.
        if (socket_) socket_->release();
        socket_.reset();
        watched_fd_ = -1;
        // Waits armed on the old descriptor still carry the old number and are ignored when they
        // complete.
        ++generation_;
        // Cleared so that ArmWaits arms fresh waits on the next socket.
        read_waiting_ = false;
        write_waiting_ = false;
    }

    template <class Handler>
    auto SocketHandler(Handler handler) {
        return [weak = weak_from_this(), generation = generation_,
                handler](const boost::system::error_code& error) {
            auto self = weak.lock();
            if (!self || self->stopping_ || generation != self->generation_) return;
            (self.get()->*handler)(error);
        };
    }

    void ArmWaits() {
        if (!socket_) return;
        // At most one read and one write wait are outstanding: reading is always wanted, writing
        // only while the library has output queued.
        if (!read_waiting_) {
            read_waiting_ = true;
            socket_->async_wait(asio::posix::stream_descriptor::wait_read,
                                SocketHandler(&Impl::OnReadable));
        }
        if (!write_waiting_ && mosquitto_want_write(mosq_)) {
            write_waiting_ = true;
            socket_->async_wait(asio::posix::stream_descriptor::wait_write,
                                SocketHandler(&Impl::OnWritable));
        }
    }

    void OnReadable(const boost::system::error_code& error) {
        read_waiting_ = false;
        if (error) return;
        AfterCall(mosquitto_loop_read(mosq_, 1));
    }

    void OnWritable(const boost::system::error_code& error) {
        write_waiting_ = false;
        if (error) return;
        AfterCall(mosquitto_loop_write(mosq_, 1));
    }

    void TickMisc() {
        misc_timer_.expires_after(kMiscInterval);
        misc_timer_.async_wait(Guarded(&Impl::OnMiscTime));
    }

    void OnMiscTime(const boost::system::error_code& error) {
        if (error) return;
        // The misc call is made only while a socket exists; the timer keeps ticking either way
        // until Stop cancels it.
        if (socket_) AfterCall(mosquitto_loop_misc(mosq_));
        TickMisc();
    }

    // After every call into the library: it may have closed the connection, refused it, or
    // have more to write.
    void AfterCall(int rc) {
        // Saved before anything else can change errno.
        const int error_number = errno;
        if (stopping_) return;
        // A negative socket means the library closed the connection during the call.
        if (mosquitto_socket(mosq_) < 0) {
            Closed(rc, error_number);
            return;
        }
        // Connack recorded a refusal during this call; shutting the socket makes the next read see
        // the end, and Closed then reports the refusal.
        if (!refused_.empty()) ::shutdown(mosquitto_socket(mosq_), SHUT_RDWR);
        WatchSocket();
    }

    // A lost connection waits and resolves again from the first address, while a failed attempt
    // moves at once to the next address.
    void Closed(int rc, int error_number) {
        DropSocket();
        connect_timer_.cancel();
        const bool was_connected = connected_;
        connected_ = false;
        // The most specific cause wins: a refusal, then the connect timer, then a plain close,
        // then the library's error.
        std::string why = !refused_.empty()        ? refused_
                          : timed_out_             ? "no answer"
                          : rc == MOSQ_ERR_SUCCESS ? "the connection was closed"
                                                   : ErrorText(rc, error_number);
        if (was_connected) {
            Log("lost the connection to " + options_.url.Shown() + " (" + why + ")");
            ScheduleRetry(why);
            return;
        }
        last_failure_ = why;
        ConnectNext();
    }

    // libmosquitto's callbacks (inside its calls) ----------------------------------------
    static void OnConnect(mosquitto*, void* user, int rc) { static_cast<Impl*>(user)->Connack(rc); }

    void Connack(int rc) {
        // A refusal is only recorded here; AfterCall shuts the socket once the library's call has
        // returned.
        if (rc != 0) {
            refused_ = std::string("refused: ") + mosquitto_connack_string(rc);
            return;
        }
        connected_ = true;
        // The next loss starts again with the shortest wait.
        retry_delay_ = options_.first_retry;
        connect_timer_.cancel();
        Log("connected to " + options_.url.Shown());
        const std::string relay_filter = topics_.RelaySetFilter();
        const std::string run_filter = topics_.RunSetFilter();
        mosquitto_subscribe(mosq_, nullptr, relay_filter.c_str(), 1);
        mosquitto_subscribe(mosq_, nullptr, run_filter.c_str(), 1);
        PublishAll();
    }

    static void OnMessage(mosquitto*, void* user, const mosquitto_message* message) {
        static_cast<Impl*>(user)->Command(message);
    }

    void Command(const mosquitto_message* message) {
        // A null topic is taken as empty.
        const std::string topic = message->topic ? message->topic : "";
        const std::optional<int> target = topics_.CommandTarget(topic);
        if (!target) return;
        // A retained command would switch again at every reconnect.
        if (message->retain) {
            Log("ignored a retained command on " + topic);
            return;
        }
        const std::string_view payload(static_cast<const char*>(message->payload),
                                       static_cast<std::size_t>(std::max(message->payloadlen, 0)));
        const std::optional<MqttSwitch> command = ParseMqttSwitch(payload);
        if (!command) {
            // Only the first 40 characters are shown, so the log line stays short.
            Log("ignored \"" + std::string(payload.substr(0, 40)) + "\" on " + topic +
                " (ON, OFF or TOGGLE)");
            return;
        }
        // Run outside the library's call, so that the handler may publish at once.
        asio::post(io_, [weak = weak_from_this(), relay = *target, command = *command] {
            auto self = weak.lock();
            if (!self || self->stopping_) return;
            // Target 0 is the run switch; every other target is a relay number passed on to the
            // relay callback.
            if (relay == 0) {
                if (self->options_.on_run_command) self->options_.on_run_command(command);
            } else if (self->options_.on_relay_command) {
                self->options_.on_relay_command(relay, command);
            }
        });
    }

    // Publishing -------------------------------------------------------------------------
    void Publish(const std::string& topic, const std::string& payload, bool retain) {
        // QoS 0 and no message id wanted; with threaded mode set, the message is only queued until
        // the next write pass.
        mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                          payload.data(), 0, retain);
    }

    void PublishAll() {
        // Retained online replaces the will's retained offline.
        Publish(topics_.Availability(), "online", true);
        const MqttDevice device{options_.name, options_.model, options_.sw_version};
        for (int relay = 1; relay <= MqttTopics::kRelays; ++relay)
            Publish(topics_.RelayConfigTopic(relay), topics_.RelayConfig(relay, device).dump(),
                    true);
        Publish(topics_.RunConfigTopic(), topics_.RunConfig(device).dump(), true);
        // Forgetting what was published makes PublishChanges send every state after each connect.
        published_.reset();
        PublishChanges();
    }

    void PublishChanges() {
        if (!current_) return;
        // XOR leaves the bits that differ: published 0b0101 and current 0b0110 give 0b0011, so
        // relay 1 is sent as OFF and relay 2 as ON; with nothing published, the low eight bits all
        // count as changed.
        const unsigned changed = published_ ? current_->relays ^ published_->relays : 0xFFu;
        for (int relay = 1; relay <= MqttTopics::kRelays; ++relay) {
            const unsigned bit = 1u << (relay - 1);
            if (changed & bit)
                Publish(topics_.RelayState(relay), current_->relays & bit ? "ON" : "OFF", true);
        }
        // The run state is sent when it changed or when nothing has been published since the
        // connect.
        if (!published_ || current_->running != published_->running)
            Publish(topics_.RunState(), current_->running ? "ON" : "OFF", true);
        published_ = current_;
    }

    asio::io_context& io_;
    MqttBridgeOptions options_;
    MqttTopics topics_;
    mosquitto* mosq_ = nullptr;
    bool stopping_ = false;

    tcp::resolver resolver_;
    std::vector<tcp::endpoint> endpoints_;
    std::size_t next_endpoint_ = 0;
    std::string last_failure_;

    std::optional<asio::posix::stream_descriptor> socket_;
    int watched_fd_ = -1;
    unsigned generation_ = 0;  // of the watched socket: older waits are stale
    bool read_waiting_ = false;
    bool write_waiting_ = false;

    asio::steady_timer misc_timer_;
    asio::steady_timer retry_timer_;
    asio::steady_timer connect_timer_;
    // The wait before the next retry.
    std::chrono::milliseconds retry_delay_;
    // Counts connect attempts so that the connect timer can tell whether it belongs to the current
    // one.
    unsigned attempt_ = 0;

    bool connected_ = false;  // the broker has accepted this connection
    std::string refused_;     // why the broker refused it
    // Set when the connect timer gave up on the current attempt.
    bool timed_out_ = false;

    // The last state given by PublishState; empty until the first call.
    std::optional<StateBits> current_;
    // The state the broker last received; empty after every connect.
    std::optional<StateBits> published_;
};

// Start runs after make_shared, because its weak_from_this calls need the Impl to be owned by a
// shared_ptr already.
MqttBridge::MqttBridge(boost::asio::io_context& io, MqttBridgeOptions options)
    : impl_(std::make_shared<Impl>(io, std::move(options))) {
    impl_->Start();
}

MqttBridge::~MqttBridge() {
    impl_->Stop();
}

void MqttBridge::PublishState(RelayWord relays, bool running) {
    impl_->PublishState(relays, running);
}

bool MqttBridge::Connected() const {
    return impl_->Connected();
}

}  // namespace lexaro::network
