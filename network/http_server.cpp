/*
 * Runs the HTTP or HTTPS server: Start checks the address, sets up TLS when a certificate or key
 * is given, then binds and begins the accept loop and the keep-alive timer. Open wraps each
 * accepted socket in a Session, which reads requests one by one, asks Impl::Handle what to do, and
 * writes the answer or turns into an event stream fed by the hub through Send. Impl is shared by
 * HttpServer, every Session and every pending handler, and its connection counters rise in Open
 * and fall in each Session's destructor. Stop closes the acceptor, cancels both timers and closes
 * each session that is still alive, reaching it through a weak pointer.
 */
#include "network/http_server.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <deque>
#include <map>
#include <utility>

#include "network/access.h"
#include "network/percent_decoding.h"
#include "network/router.h"
#include "network/sse_hub.h"
#include "network/static_files.h"

namespace lexaro::network {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// How long a connection may take to close after an error answer, reading what the client
// still sends, so that the answer is not lost to a reset.
constexpr auto kLingerTime = std::chrono::seconds(2);
// Send buffer asked for event stream sockets: 64 KiB.
constexpr int kEventSendBuffer = 64 * 1024;

// Views Beast's string as a std::string_view over the same bytes.
std::string_view View(beast::string_view text) {
    return {text.data(), text.size()};
}

// Splits at each '&' and each pair at its first '='. A pair without '=' gets an empty value, empty
// pairs as in "a=1&&b=2" are skipped, and a repeated name keeps its last value. Returns false at
// the first pair whose name or value PercentDecoded refuses.
bool ParseQuery(std::string_view text, std::map<std::string, std::string>& query) {
    while (!text.empty()) {
        const auto amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        if (pair.empty()) continue;
        const auto eq = pair.find('=');
        const auto name = PercentDecoded(pair.substr(0, eq), true);
        const auto value = PercentDecoded(
            eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
        if (!name || !value) return false;
        query[*name] = *value;
    }
    return true;
}

// Keeps what comes before ';', drops trailing spaces and lowercases it: "Application/JSON ;
// charset=utf-8" gives "application/json".
std::string MediaType(std::string_view content_type) {
    std::string type(content_type.substr(0, content_type.find(';')));
    while (!type.empty() && type.back() == ' ') type.pop_back();
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return type;
}

}  // namespace

bool IsLoopbackAddress(const std::string& text) {
    error_code ec;
    const auto address = asio::ip::make_address(text, ec);
    if (ec) return false;
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).is_loopback();
    return address.is_loopback();
}

// A connection as Stop sees it.
class Connection {
  public:
    virtual ~Connection() = default;
    // Lets Stop close any session without knowing its stream type.
    virtual void Close() = 0;
};

// What the server makes of one request.
struct Outcome {
    HttpResponse response;
    bool events = false;  // start an event stream instead
    // The last event id the client says it saw, passed to the hub when the stream subscribes.
    std::optional<std::uint64_t> last_event_id;
};

struct HttpServer::Impl : std::enable_shared_from_this<Impl> {
    // hosts and rate read this->config, the member, because the parameter of the same name has
    // already been moved from; config is declared before them, so it is set by then.
    Impl(asio::io_context& io, ServerConfig config, const Router& router, SseHub& hub)
        : io(io),
          config(std::move(config)),
          router(router),
          hub(hub),
          acceptor(io),
          files(this->config.web_root),
          hosts(this->config.port, this->config.allowed_hosts),
          rate(this->config.limits.requests_per_second, this->config.limits.request_burst),
          keep_alive(io),
          accept_retry(io) {}

    void Accept();
    // Serves a new connection, or answers 503 beyond the limit.
    void Open(tcp::socket socket);
    void KeepAliveLater();
    Outcome Handle(const http::request<http::string_body>& request, const std::string& remote,
                   bool over_limit);
    template <class Body>
    void AddCommonFields(http::response<Body>& response, bool api) const;

    asio::io_context& io;
    ServerConfig config;
    const Router& router;
    SseHub& hub;
    tcp::acceptor acceptor;
    std::optional<ssl::context> tls;
    StaticFiles files;
    HostCheck hosts;
    RateLimiter rate;
    asio::steady_timer keep_alive;
    asio::steady_timer accept_retry;
    // Sessions served; Open raises it and the Session destructor lowers it.
    int connections = 0;  // served
    // Sessions that only get the 503 answer; counted the same way as connections.
    int refused = 0;      // answered 503
    bool stopped = false;
    // Weak pointers, so Stop can reach live sessions without keeping them alive; expired ones are
    // pruned in Open.
    std::vector<std::weak_ptr<Connection>> connections_open;
};

namespace {

// One connection: requests one after the other (keep-alive) until the client or an error closes
// it, or an event stream until the client goes or falls too far behind.
template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>>,
                public SseClient,
                public Connection {
  public:
    // A session with over_limit set only answers 503 to its first request and then closes.
    Session(std::shared_ptr<HttpServer::Impl> server, Stream stream, std::string remote,
            bool over_limit)
        : server_(std::move(server)),
          stream_(std::move(stream)),
          remote_(std::move(remote)),
          over_limit_(over_limit) {}

    // Lowers the same counter that Open raised for this session, so both counts follow the live
    // sessions.
    ~Session() override { --(over_limit_ ? server_->refused : server_->connections); }

    void Start() {
        if constexpr (std::is_same_v<Stream, beast::ssl_stream<beast::tcp_stream>>) {
            // The TLS handshake runs under the idle deadline, and a failed handshake closes the
            // connection without an answer.
            Lowest().expires_after(server_->config.limits.idle);
            stream_.async_handshake(ssl::stream_base::server,
                                    [self = this->shared_from_this()](const error_code& ec) {
                                        if (ec) return self->Close();
                                        self->Read();
                                    });
        } else {
            Read();
        }
    }

    // Event texts are queued and written in order, one at a time.
    void Send(std::shared_ptr<const std::string> text) override {
        if (closed_) return;
        // Past its queue the client is dropped: nobody waits for it, and it holds no memory.
        if (queue_.size() >= server_->config.limits.event_queue) return Close();
        queue_.push_back(std::move(text));
        if (!writing_) WriteNextEvent();
    }

    // Closing twice does nothing, and shutdown and close errors are ignored. Pending reads and
    // writes then end with an error, their handlers call Close again, and they drop their
    // references to the session.
    void Close() override {
        if (closed_) return;
        closed_ = true;
        error_code ec;
        Lowest().socket().shutdown(tcp::socket::shutdown_both, ec);
        Lowest().socket().close(ec);
    }

  private:
    beast::tcp_stream& Lowest() { return beast::get_lowest_layer(stream_); }

    // A new parser for each request, since a Beast parser reads one message; buffer_ is kept, so
    // bytes already received of the next request are not lost.
    void Read() {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(server_->config.limits.header_bytes));
        parser_->body_limit(server_->config.limits.body_bytes);
        // An over-limit connection gets only 5 s to send the request that earns its 503.
        Lowest().expires_after(over_limit_ ? std::chrono::seconds(5) : server_->config.limits.idle);
        http::async_read(stream_, buffer_, *parser_,
                         [self = this->shared_from_this()](const error_code& ec, std::size_t) {
                             self->OnRead(ec);
                         });
    }

    void OnRead(const error_code& ec) {
        if (closed_) return;
        // Version 11 (HTTP/1.1) is used because no request was parsed, and the connection is
        // closed afterwards, since the rest of the stream can no longer be read.
        if (ec == http::error::body_limit)
            return Answer(
                ErrorResponse(413, "the body is larger than " +
                                       std::to_string(server_->config.limits.body_bytes / 1024) +
                                       " KiB"),
                11, true);
        if (ec == http::error::header_limit)
            return Answer(ErrorResponse(431, "the request's header is too large"), 11, true);
        // Any other parse error from Beast's HTTP category gets a 400; end_of_stream,
        // partial_message and errors of other kinds, such as a timeout or a reset, close without
        // an answer.
        if (ec && ec.category() == http::make_error_code(http::error::bad_method).category() &&
            ec != http::error::end_of_stream && ec != http::error::partial_message)
            return Answer(ErrorResponse(400, "malformed request"), 11, true);
        if (ec) return Close();
        const http::request<http::string_body>& request = parser_->get();
        Outcome outcome = server_->Handle(request, remote_, over_limit_);
        // The event stream takes over the connection and writes its own header.
        if (outcome.events) return StartEvents(request.version(), outcome.last_event_id);
        // Closes after the handler's 400 or 413 too, and always for an over-limit connection.
        const bool close = over_limit_ || !request.keep_alive() || outcome.response.status == 400 ||
                           outcome.response.status == 413;
        Answer(std::move(outcome.response), request.version(), close,
               request.method() == http::verb::head, View(request.target()).starts_with("/api"));
    }

    // The defaults serve OnRead's error answers: a body is sent, and Cache-Control: no-store is
    // added.
    void Answer(HttpResponse answer, unsigned version, bool close, bool head = false,
                bool api = true) {
        auto response = std::make_shared<http::response<http::string_body>>(
            static_cast<http::status>(answer.status), version);
        response->set(http::field::content_type, answer.content_type);
        for (const auto& [name, value] : answer.headers) response->set(name, value);
        server_->AddCommonFields(*response, api);
        response->keep_alive(!close);
        if (head) {
            // A HEAD answer states the length the body would have but sends no body.
            response->content_length(answer.body.size());
        } else {
            response->body() = std::move(answer.body);
            response->prepare_payload();
        }
        // The deadline is renewed for the write.
        Lowest().expires_after(server_->config.limits.idle);
        http::async_write(
            stream_, *response,
            [self = this->shared_from_this(), response, close](const error_code& ec, std::size_t) {
                if (ec) return self->Close();
                // Lingers after an answer that closes; otherwise the same connection reads its
                // next request.
                if (close) return self->Linger();
                self->Read();
            });
    }

    // After an answer that ends the connection: no more sending, and what the client still
    // sends is read and dropped for a moment, so that its reset does not destroy the answer.
    void Linger() {
        if constexpr (std::is_same_v<Stream, beast::ssl_stream<beast::tcp_stream>>) {
            // A TLS connection is closed at once, without the half-close and drain.
            return Close();
        } else {
            error_code ec;
            // Half-closes: the client sees the end of the answer, and its further bytes are read
            // until it closes or kLingerTime passes, when the timed-out read closes the session.
            Lowest().socket().shutdown(tcp::socket::shutdown_send, ec);
            Lowest().expires_after(kLingerTime);
            DrainLater();
        }
    }

    void DrainLater() {
        Lowest().async_read_some(asio::buffer(scratch_), [self = this->shared_from_this()](
                                                             const error_code& ec, std::size_t) {
            if (ec) return self->Close();
            self->DrainLater();
        });
    }

    void StartEvents(unsigned version, std::optional<std::uint64_t> last_id) {
        streaming_ = true;
        // An event stream may stay quiet for any time, so it has no deadline.
        Lowest().expires_never();
        // A small send buffer, so that a client that stops reading fills its own queue soon
        // and is dropped, instead of the system holding megabytes for it.
        error_code ignored;
        Lowest().socket().set_option(asio::socket_base::send_buffer_size(kEventSendBuffer),
                                     ignored);
        // The header by hand: the body has no length and ends when the connection does.
        std::string header = version == 10 ? "HTTP/1.0 200 OK\r\n" : "HTTP/1.1 200 OK\r\n";
        header +=
            "Content-Type: text/event-stream\r\n"
            "Cache-Control: no-store\r\n"
            "X-Content-Type-Options: nosniff\r\n"
            "X-Accel-Buffering: no\r\n"
            "Connection: close\r\n\r\n";
        // The header goes into the queue before the hub may send anything, so it is written before
        // any event.
        queue_.push_back(std::make_shared<const std::string>(std::move(header)));
        WriteNextEvent();
        // Subscribing passes the client's last event id on to the hub.
        server_->hub.Subscribe(std::static_pointer_cast<SseClient>(this->shared_from_this()),
                               last_id);
        WatchForHangUp();
    }

    // The client of an event stream sends nothing more: a read that ends means it has gone.
    void WatchForHangUp() {
        // Reads through the whole stream, TLS included; whatever arrives is discarded. With no
        // deadline, only an error, such as the client closing, ends this loop.
        stream_.async_read_some(asio::buffer(scratch_), [self = this->shared_from_this()](
                                                            const error_code& ec, std::size_t) {
            if (ec) return self->Close();
            self->WatchForHangUp();
        });
    }

    // writing_ keeps one write going at a time. The text being written stays at the front until
    // its write ends, so Send's queue limit counts it too.
    void WriteNextEvent() {
        if (closed_ || queue_.empty()) return;
        writing_ = true;
        asio::async_write(stream_, asio::buffer(*queue_.front()),
                          [self = this->shared_from_this()](const error_code& ec, std::size_t) {
                              self->writing_ = false;
                              // After a failed write the session closes and the rest of the queue
                              // is left unsent.
                              if (ec) return self->Close();
                              self->queue_.pop_front();
                              self->WriteNextEvent();
                          });
    }

    std::shared_ptr<HttpServer::Impl> server_;
    Stream stream_;
    std::string remote_;
    bool over_limit_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    // Receives the bytes that DrainLater and WatchForHangUp read and drop.
    std::array<char, 512> scratch_{};
    std::deque<std::shared_ptr<const std::string>> queue_;
    bool writing_ = false;
    bool streaming_ = false;
    bool closed_ = false;
};

}  // namespace

template <class Body>
void HttpServer::Impl::AddCommonFields(http::response<Body>& response, bool api) const {
    // Every answer gets these fields; only API answers also get Cache-Control: no-store.
    response.set(http::field::server, "lexaro");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("Referrer-Policy", "no-referrer");
    if (api) response.set(http::field::cache_control, "no-store");
}

// Checks run in order: connection limit (503), rate (429), Host (403), target (400), query (400),
// then non-API paths go to the static files, then token (401), event stream, and finally the
// router. The rate is taken before the Host check, so even a refused request uses up a token.
Outcome HttpServer::Impl::Handle(const http::request<http::string_body>& request,
                                 const std::string& remote, bool over_limit) {
    Outcome outcome;
    auto& response = outcome.response;
    if (over_limit) {
        response = ErrorResponse(503, "too many connections; try again later");
        response.headers.emplace_back("Retry-After", "1");
        return outcome;
    }
    if (!rate.Take(remote)) {
        response = ErrorResponse(429, "too many requests; slow down");
        response.headers.emplace_back("Retry-After", "1");
        return outcome;
    }
    // A page elsewhere that rebinds its own name to this address sends that name.
    const auto host = request.find(http::field::host);
    // A request without a Host header is refused too.
    if (host == request.end() || !hosts.Allows(View(host->value()))) {
        response = ErrorResponse(403, "this server does not answer to that Host name");
        return outcome;
    }
    const std::string_view target = View(request.target());
    // Only a path target passes; an absolute URL or "*" is refused.
    if (target.empty() || target.front() != '/') {
        response = ErrorResponse(400, "the request target must be a path");
        return outcome;
    }
    HttpRequest api;
    api.method = std::string(request.method_string());
    const auto question = target.find('?');
    // The path is taken as sent, up to the first '?', with no decoding here.
    api.path = std::string(target.substr(0, question));
    if (question != std::string_view::npos && !ParseQuery(target.substr(question + 1), api.query)) {
        response = ErrorResponse(400, "the query has a broken %-escape");
        return outcome;
    }
    // Only "/api" and paths under "/api/" are API paths, so "/apix" goes to the static files,
    // which need no token.
    if (api.path != "/api" && !api.path.starts_with("/api/")) {
        response = files.Serve(api.method, api.path);
        return outcome;
    }
    if (config.token) {
        std::string_view sent;
        if (const auto auth = request.find(http::field::authorization); auth != request.end())
            sent = BearerToken(View(auth->value()));
        // The token may come from the "token" query parameter only for /api/events, and only when
        // no bearer token was sent.
        if (sent.empty() && api.path == "/api/events")
            if (const auto it = api.query.find("token"); it != api.query.end()) sent = it->second;
        if (sent.empty() || !TokenMatches(sent, *config.token)) {
            // A missing token and a wrong one get different messages but the same status and
            // WWW-Authenticate field.
            response = ErrorResponse(
                401, sent.empty() ? "a token is needed (Authorization: Bearer)" : "wrong token");
            response.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"lexaro\"");
            return outcome;
        }
    }
    if (api.path == "/api/events") {
        // Only GET may open a stream; HEAD gets 405 too.
        if (request.method() != http::verb::get) {
            response = ErrorResponse(405, api.method + " is not allowed here; allowed: GET");
            response.headers.emplace_back("Allow", "GET");
            return outcome;
        }
        outcome.events = true;
        std::string last;
        if (const auto it = request.find("Last-Event-ID"); it != request.end())
            last = std::string(it->value());
        else if (const auto q = api.query.find("lastEventId"); q != api.query.end())
            last = q->second;
        // The Last-Event-ID header wins over the lastEventId query parameter. The id counts only
        // as 1 to 19 decimal digits, which always fit in 64 bits for stoull; anything else starts
        // the stream with no id.
        if (!last.empty() && last.find_first_not_of("0123456789") == std::string::npos &&
            last.size() < 20)
            outcome.last_event_id = std::stoull(last);
        return outcome;
    }
    // Only the lowercased media type is passed on, without parameters.
    if (const auto type = request.find(http::field::content_type); type != request.end())
        api.content_type = MediaType(View(type->value()));
    api.body = request.body();
    response = router.Dispatch(api);
    return outcome;
}

// Each accepted socket is opened and the accept is armed again. After an accept error the loop
// waits 100 ms before accepting again, and the stopped flag ends it once Stop has run.
void HttpServer::Impl::Accept() {
    acceptor.async_accept([self = shared_from_this()](const error_code& ec, tcp::socket socket) {
        if (self->stopped) return;
        if (ec) {
            // Out of descriptors, say: try again a little later rather than spin.
            self->accept_retry.expires_after(std::chrono::milliseconds(100));
            self->accept_retry.async_wait([self](const error_code& wait_ec) {
                if (!wait_ec && !self->stopped) self->Accept();
            });
            return;
        }
        self->Open(std::move(socket));
        self->Accept();
    });
}

// With a limit of 100, the first 100 concurrent connections are served and the next 100 get a 503;
// beyond that, a new socket is destroyed unanswered. A client whose address cannot be read is
// dropped the same way.
void HttpServer::Impl::Open(tcp::socket socket) {
    error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    const bool over = connections >= config.limits.connections;
    // Past twice the limit not even an answer: the connection is closed at once.
    if (ec || (over && refused >= config.limits.connections)) return;
    ++(over ? refused : connections);
    const std::string address = remote.address().to_string();
    beast::tcp_stream stream(std::move(socket));
    std::shared_ptr<Connection> connection;
    if (tls) {
        auto session = std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(
            shared_from_this(), beast::ssl_stream<beast::tcp_stream>(std::move(stream), *tls),
            address, over);
        session->Start();
        connection = session;
    } else {
        auto session = std::make_shared<Session<beast::tcp_stream>>(
            shared_from_this(), std::move(stream), address, over);
        session->Start();
        connection = session;
    }
    // Expired entries are pruned on each open, so the list tracks live sessions.
    std::erase_if(connections_open, [](const auto& weak) { return weak.expired(); });
    connections_open.push_back(connection);
}

void HttpServer::Impl::KeepAliveLater() {
    keep_alive.expires_after(config.limits.keep_alive);
    // The timer holds only a weak pointer, so it does not keep Impl alive; cancelling it in Stop,
    // or the stopped flag, ends the repetition.
    keep_alive.async_wait([weak = weak_from_this()](const error_code& ec) {
        auto self = weak.lock();
        if (ec || !self || self->stopped) return;
        self->hub.KeepAlive();
        self->KeepAliveLater();
    });
}

HttpServer::HttpServer(asio::io_context& io, ServerConfig config, const Router& router, SseHub& hub)
    : impl_(std::make_shared<Impl>(io, std::move(config), router, hub)) {}

HttpServer::~HttpServer() {
    // The destructor stops the server; sessions still running keep Impl alive until they end.
    Stop();
}

bool HttpServer::Start(std::string& error) {
    Impl& impl = *impl_;
    error_code ec;
    const auto address = asio::ip::make_address(impl.config.address, ec);
    if (ec) {
        error = "'" + impl.config.address + "' is not an IP address";
        return false;
    }
    if (!impl.config.tls_cert.empty() || !impl.config.tls_key.empty()) {
        // TLS is set up when either a certificate or a key is given; if the other path is empty,
        // loading it fails and Start reports that. Only TLS 1.2 and later are left enabled.
        impl.tls.emplace(ssl::context::tls_server);
        impl.tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                              ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                              ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
        impl.tls->use_certificate_chain_file(impl.config.tls_cert, ec);
        if (ec) {
            error = "cannot use the certificate '" + impl.config.tls_cert + "': " + ec.message();
            return false;
        }
        impl.tls->use_private_key_file(impl.config.tls_key, ssl::context::pem, ec);
        if (ec) {
            error = "cannot use the key '" + impl.config.tls_key + "': " + ec.message();
            return false;
        }
    }
    const tcp::endpoint endpoint(address, impl.config.port);
    impl.acceptor.open(endpoint.protocol(), ec);
    // Each step runs only if all before it succeeded, so the first failure is the one reported.
    if (!ec) impl.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) impl.acceptor.bind(endpoint, ec);
    if (!ec) impl.acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "cannot listen on " + impl.config.address + ":" + std::to_string(impl.config.port) +
                ": " + ec.message();
        return false;
    }
    // The port the system chose for port 0, and the Host header that names it.
    impl.config.port = impl.acceptor.local_endpoint().port();
    // The Host check is rebuilt because Allows compares the port text against the port it was
    // built with, which for port 0 is known only now.
    impl.hosts = HostCheck(impl.config.port, impl.config.allowed_hosts);
    impl.Accept();
    impl.KeepAliveLater();
    return true;
}

std::string HttpServer::Url() const {
    error_code ec;
    const auto address = asio::ip::make_address(impl_->config.address, ec);
    const std::string host =
        !ec && address.is_v6() ? "[" + impl_->config.address + "]" : impl_->config.address;
    return std::string(impl_->tls ? "https" : "http") + "://" + host + ":" +
           std::to_string(impl_->config.port) + "/";
}

void HttpServer::Stop() {
    Impl& impl = *impl_;
    // Stop runs only once; the destructor calls it again.
    if (impl.stopped) return;
    impl.stopped = true;
    error_code ec;
    // Once closed and cancelled, the acceptor and timers end their handlers with errors, and the
    // stopped flag keeps them from starting anything new.
    impl.acceptor.close(ec);
    impl.keep_alive.cancel();
    impl.accept_retry.cancel();
    for (const auto& weak : impl.connections_open)
        if (const auto connection = weak.lock()) connection->Close();
    impl.connections_open.clear();
}

}  // namespace lexaro::network
