#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace lexaro::network {

class Router;
class SseHub;

// What one server allows, so that no client and no burst of requests can take it over.
struct ServerLimits {
    std::size_t body_bytes = 256 * 1024;
    std::size_t header_bytes = 16 * 1024;
    int connections = 256;             // open at once; beyond it a request is answered 503
    double requests_per_second = 100;  // per client address
    double request_burst = 200;
    std::chrono::seconds idle{30};  // a connection with no request for this long is closed
    std::size_t event_queue = 256;  // events waiting for a slow event-stream client; beyond it
                                    // the client is dropped
    std::chrono::seconds keep_alive{15};  // the comment line on every event stream
};

struct ServerConfig {
    std::string address = "127.0.0.1";
    std::uint16_t port = 8765;
    // Needed with every /api request when set: "Authorization: Bearer TOKEN" (or ?token= on
    // the event stream, which a browser's EventSource cannot give headers).
    std::optional<std::string> token;
    std::vector<std::string> allowed_hosts;  // further names the Host header may give
    std::string web_root;                    // the page's files; empty: none
    std::string tls_cert;                    // PEM files; both empty: plain HTTP
    std::string tls_key;
    ServerLimits limits;
};

// The HTTP server of lexaro-cli serve, on the caller's io_context: every request of /api goes to
// the router after the access checks (rate, Host, token), /api/events becomes an event stream
// of the hub, and every other path is a file of the web folder.
class HttpServer {
  public:
    HttpServer(boost::asio::io_context& io, ServerConfig config, const Router& router, SseHub& hub);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds, listens and starts accepting; false with the reason in error.
    bool Start(std::string& error);
    // "http://127.0.0.1:8765/" with the port actually bound.
    std::string Url() const;
    // Stops accepting and closes every connection.
    void Stop();

    struct Impl;

  private:
    std::shared_ptr<Impl> impl_;
};

// True for 127.0.0.0/8, ::1 and ::ffff:127.x.y.z; false for anything else or no address.
bool IsLoopbackAddress(const std::string& address);

}  // namespace lexaro::network
