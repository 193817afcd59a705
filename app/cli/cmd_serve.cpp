// lexaro-cli serve: drives the output like run and offers the program, the relays and the run
// over HTTP, with a live stream of events and the web page.

#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/cli/catch_up_relays.h"
#include "app/cli/cli_options.h"
#include "app/cli/cli_output.h"
#include "app/cli/commands.h"
#include "app/cli/firing_recorder.h"
#include "app/cli/run_events.h"
#include "app/cli/serve_api.h"
#include "app/cli/stop_signals.h"
#include "app/cli/wake_event.h"
#include "network/access.h"
#include "network/http_server.h"
#include "network/mqtt_bridge.h"
#include "network/mqtt_url.h"
#include "network/router.h"
#include "network/sse_hub.h"
#include "platform/executable_folder.h"
#include "platform/install_layout.h"
#include "platform/memory_lock.h"
#include "platform/notifier.h"
#include "platform/thread_tuning.h"
#include "platform/uevent_watcher.h"
#include "scheduling/tTProg.h"

namespace lexaro::cli {
namespace {

namespace asio = boost::asio;

// Parses the serve command line into ServeOptions, then builds and runs one service in
// ServeSession in a fixed order: stop signals and wake events, the program, the token, the relays,
// the firing recorder, the API and its routes, the HTTP listener, the descriptor watches, the
// optional MQTT bridge, then the io_context loop. The program's step and finish callbacks hand
// their work to the main thread through WakeEvent descriptors, which ReadableWatch turns into
// handlers on the loop. MQTT commands go through the same Router as HTTP requests. A stop signal
// ends the loop, and Shutdown then turns its number into the exit status.
constexpr int kSignalExitBase = 128;
// Used when --listen is not given, with the loopback address of ServeOptions.
constexpr std::uint16_t kDefaultPort = 8765;
// Handed to the API as the port line when the port choice carries no number of its own.
constexpr std::int16_t kDefaultPortLine = 0x378;

// What the command line asks of serve.
struct ServeOptions {
    // Set only from the single operand. LoadProgram reads it, and the API is given it as the
    // program's file.
    std::string path;  // empty: no FILE
    PortChoice port_choice;
    std::string port_text;
    std::string board;
    // Unset when neither --loop nor --no-loop is given, so the program keeps whatever looping its
    // file set.
    std::optional<bool> loop;
    std::string listen_address = "127.0.0.1";
    std::uint16_t listen_port = kDefaultPort;
    std::string token_file;
    std::string tls_cert;
    std::string tls_key;
    std::vector<std::string> allowed_hosts;
    std::string web_root;
    std::string name;
    std::optional<network::MqttUrl> mqtt;
    bool start = false;     // start the run once listening
    // Parsing sets start as well whenever this is set, because --catch-up implies --start.
    bool catch_up = false;  // start with the relays as the program left them, as run does
};

// "ADDR:PORT", with an IPv6 address in brackets ("[::1]:8765").
bool ParseListen(const std::string& text, std::string& address, std::uint16_t& port) {
    // The last colon separates the port, so the colons inside a bracketed IPv6 address stay in the
    // address: "[::1]:8765" splits into "[::1]" and "8765".
    const auto colon = text.rfind(':');
    // No colon, or an empty address as in ":8765", is refused.
    if (colon == std::string::npos || colon == 0) return false;
    address = text.substr(0, colon);
    if (address.front() == '[') {
        // "[]" is refused because it holds no address; "[::1]" becomes "::1".
        if (address.size() < 3 || address.back() != ']') return false;
        address = address.substr(1, address.size() - 2);
    } else if (address.find(':') != std::string::npos) {
        // An unbracketed address with a colon, such as "::1:8765", is ambiguous and refused.
        return false;
    }
    const std::string digits = text.substr(colon + 1);
    // At most five digits keeps std::stoul well inside its range, so it cannot throw; "99999"
    // passes here and is refused by the range check below. Port 0 is accepted.
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long value = std::stoul(digits);
    if (value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

// The machine's host name reduced to what a topic or a label may hold: a-z, 0-9, _ and -.
std::string DefaultName() {
    char host[256] = {};
    // The buffer starts zeroed and one byte is kept back, so the name stays terminated even if the
    // host name is truncated.
    gethostname(host, sizeof host - 1);
    std::string name;
    for (const char* c = host; *c; ++c) {
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        // Other characters are dropped rather than replaced: "Porch.Local" becomes "porchlocal".
        if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') || lower == '_' ||
            lower == '-')
            name += lower;
    }
    // A host name with no usable character falls back to this fixed name. Either result passes the
    // --name check in ParseServeOptions.
    return name.empty() ? "lexaro" : name;
}

// True only for an existing directory, so a path that cannot be stat'ed counts as no folder.
bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The page's files: web/ beside the executable, else the installed share/lexaro/web/.
std::string DefaultWebRoot() {
    const std::string beside = ExecutableFolder();
    // "web" is joined to the folder text with no separator added. An empty result from either
    // lookup skips that place.
    if (!beside.empty() && IsFolder(beside + "web")) return beside + "web";
    const std::string installed = InstalledDataFolder();
    if (!installed.empty() && IsFolder(installed + "web")) return installed + "web";
    // Empty when neither folder exists. Run passes this on unchanged as the server's web root.
    return {};
}

// Fills options from args. Returns nullopt on success, or the exit status of the usage error to
// return at once. Checks run in order, and the first failing one decides the message.
std::optional<int> ParseServeOptions(const Arguments& args, ServeOptions& options) {
    const ParsedArguments parsed = ParseArguments(args, {{"--loop", false},
                                                         {"--no-loop", false},
                                                         {"--port", true},
                                                         {"--board", true},
                                                         {"--listen", true},
                                                         {"--token-file", true},
                                                         {"--tls-cert", true},
                                                         {"--tls-key", true},
                                                         {"--allow-host", true},
                                                         {"--web-root", true},
                                                         {"--mqtt", true},
                                                         {"--name", true},
                                                         {"--start", false},
                                                         {"--catch-up", false}});
    if (!parsed.error.empty()) return UsageError(kServeCommand, parsed.error);
    // Without --port the output is "none", as the help text gives.
    options.port_text = parsed.Value("--port").value_or("none");
    std::string error;
    const auto choice = ParsePortOption(options.port_text, error);
    if (!choice) return UsageError(kServeCommand, error);
    options.port_choice = *choice;
    options.board = parsed.Value("--board").value_or("");
    // Given only when --board was passed, so a board with lpt or none as the output is refused.
    if (parsed.Has("--board") && options.port_choice.port != kPortUsb)
        return UsageError(kServeCommand, "--board needs --port usb");
    if (parsed.operands.size() > 1) return UsageError(kServeCommand, "more than one FILE given");
    if (!parsed.operands.empty()) options.path = parsed.operands[0];
    // LastOf makes the later of the two flags win, so "--loop --no-loop" leaves looping off.
    if (const auto choice = parsed.LastOf({"--loop", "--no-loop"}))
        options.loop = *choice == "--loop";
    // --catch-up starts as if it had been running all along, as run --catch-up does.
    options.catch_up = parsed.Has("--catch-up");
    options.start = parsed.Has("--start") || options.catch_up;
    // A failed ParseListen may already have written part of the address, but the usage error ends
    // parsing, so the partial value is never used.
    if (const auto listen = parsed.Value("--listen");
        listen && !ParseListen(*listen, options.listen_address, options.listen_port))
        return UsageError(kServeCommand,
                          "--listen wants ADDRESS:PORT (127.0.0.1:8765, "
                          "[::1]:8765, 0.0.0.0:8765), not '" +
                              *listen + "'");
    options.token_file = parsed.Value("--token-file").value_or("");
    options.tls_cert = parsed.Value("--tls-cert").value_or("");
    options.tls_key = parsed.Value("--tls-key").value_or("");
    // Exactly one of the two being empty is refused. Both empty means plain HTTP.
    if (options.tls_cert.empty() != options.tls_key.empty())
        return UsageError(kServeCommand, "--tls-cert and --tls-key go together");
    // Every --allow-host occurrence is kept, in command-line order, because Value would give only
    // one.
    for (const auto& [name, value] : parsed.options)
        if (name == "--allow-host") options.allowed_hosts.push_back(value);
    options.web_root = parsed.Value("--web-root").value_or("");
    if (parsed.Has("--web-root") && !IsFolder(options.web_root))
        return UsageError(kServeCommand, "--web-root: '" + options.web_root + "' is no folder");
    // An explicit --name is checked as given, so "Porch" is refused for its capital letter rather
    // than lowered.
    options.name = parsed.Value("--name").value_or(DefaultName());
    if (options.name.empty() || options.name.find_first_not_of(
                                    "abcdefghijklmnopqrstuvwxyz0123456789_-") != std::string::npos)
        return UsageError(kServeCommand, "--name wants a-z, 0-9, _ and - only");
    if (const auto mqtt = parsed.Value("--mqtt")) {
        try {
            // A malformed URL throws MqttUrlError, which becomes a usage error carrying its
            // message.
            options.mqtt = network::ParseMqttUrl(*mqtt);
        } catch (const network::MqttUrlError& error) {
            return UsageError(kServeCommand, std::string("--mqtt: ") + error.what());
        }
    }
    return std::nullopt;
}

// A descriptor that becomes readable, watched by the io_context: the handler runs on the main
// thread each time, and must consume what made it readable.
class ReadableWatch {
  public:
    // The descriptor is dup'ed, so the stream_descriptor owns and closes its own copy and the
    // original descriptor stays open. Waiting starts at once.
    ReadableWatch(asio::io_context& io, int fd, std::function<void()> on_readable)
        : descriptor_(io, dup(fd)), on_readable_(std::move(on_readable)) {
        Wait();
    }

  private:
    // Each wait re-arms itself after the handler runs. An error code, such as a cancelled wait,
    // ends the chain without calling the handler again.
    void Wait() {
        descriptor_.async_wait(asio::posix::stream_descriptor::wait_read,
                               [this](const boost::system::error_code& ec) {
                                   if (ec) return;
                                   on_readable_();
                                   Wait();
                               });
    }

    asio::posix::stream_descriptor descriptor_;
    std::function<void()> on_readable_;
};

// One service, step by step: signals, program, token, output, API, listener, the event loop
// until a stop signal, shutdown.
class ServeSession {
  public:
    // events_ready_ is declared before events_, so it is built before the queue that is given it.
    explicit ServeSession(const ServeOptions& options)
        : options_(options), events_(events_ready_) {}

    int Run() {
        // Before any thread starts, so that the signals reach only the event loop.
        stop_signals_.emplace();
        // errno still holds the cause here because nothing runs between the failing setup and this
        // check.
        if (!stop_signals_->Ok() || !finished_.Ok() || !events_ready_.Ok()) {
            PrintError("cannot set up the event loop: " + SystemErrorText(errno));
            return kExitFailure;
        }
        // An unreadable FILE exits with the bad-input status before any output, token or listener
        // is set up.
        if (!LoadProgram()) return kExitBadInput;
        std::optional<std::string> token;
        // A status means the token could not be had. nullopt means carry on, with or without a
        // token.
        if (const auto status = ReadToken(token)) return *status;
        LockProcessMemory();
        const std::string timing = TimingText(TryTimingClass());
        std::fprintf(stderr, "timing: %s\n", timing.c_str());
        // The relays are connected before the recorder and API are built, because both take them
        // by reference.
        relays_.emplace(options_.port_choice, options_.board);
        relays_->Connect();
        TlxProgram& program = *program_;
        recorder_.emplace(program, *relays_, events_);
        // Both callbacks use recorder_ and api_. Here the run is started only through api_ or
        // StartAtOnce, and both come after api_ is emplaced.
        program.SetOnStep([this](PatternWord pattern) { recorder_->OnStep(pattern); });
        program.SetOnFinished([this](TlxProgram&) {
            // NoteFinished runs in the callback itself. The rest of the finish is handed to the
            // main loop through finished_, whose watch calls RunFinished.
            api_->NoteFinished();
            finished_.Signal();
        });
        const std::int16_t port_line =
            options_.port_choice.port ? *options_.port_choice.port : kDefaultPortLine;
        api_.emplace(ServeParts{program, *relays_, *recorder_, events_, hub_, options_.path,
                                port_line, timing, options_.name});
        api_->AddRoutes(router_);

        network::ServerConfig config;
        config.address = options_.listen_address;
        config.port = options_.listen_port;
        config.token = token;
        config.allowed_hosts = options_.allowed_hosts;
        // An explicit --web-root was already checked to be a folder. Otherwise the default lookup
        // may give an empty root.
        config.web_root = options_.web_root.empty() ? DefaultWebRoot() : options_.web_root;
        config.tls_cert = options_.tls_cert;
        config.tls_key = options_.tls_key;
        server_.emplace(io_, config, router_, hub_);
        std::string error;
        if (!server_->Start(error)) {
            PrintError(error);
            return kExitFailure;
        }
        // Printed only after Start succeeds, so with port 0 the URL names the port actually taken.
        std::fprintf(stderr, "serve: listening on %s\n", server_->Url().c_str());
        // The watches are set up only after listening succeeds, so a failed Start leaves no
        // handlers on io_.
        WatchEvents();
        if (options_.mqtt && !StartMqtt()) {
            // A bridge that cannot be set up stops the listener that is already running before the
            // failure status is returned.
            server_->Stop();
            return kExitFailure;
        }
        if (options_.start) StartAtOnce();
        // Runs until the stop-signal watch calls io_.stop, and all watch handlers run here.
        io_.run();
        return Shutdown();
    }

  private:
    // --start: the run begins as if Start had been asked for; a service restarted at any hour
    // switches again (with --catch-up, from the state the program would have left). A program
    // that cannot run is said on stderr and serving goes on.
    void StartAtOnce() {
        TlxProgram& program = *program_;
        // Catching up is skipped for a program with no entries, which simply starts.
        if (options_.catch_up && program.EntryCount() > 0) {
            CatchUpRelays(program, *relays_);
            // After catching up, a time of day already gone by today waits for tomorrow instead of
            // firing at once.
            program.SetPastTimesOfDayTomorrow(true);
        }
        // The same handler as POST /api/run/start, given an empty request, so the refusal rules
        // are the API's own.
        const network::HttpResponse answer = api_->Start(network::HttpRequest{});
        if (answer.status != 200)
            PrintError("not started: " +
                       nlohmann::json::parse(answer.body).value("error", std::string("refused")));
    }

    // A FILE that does not exist yet starts an empty program; PUT /api/program creates it.
    bool LoadProgram() {
        program_.emplace();
        if (!options_.path.empty()) {
            struct stat info {};
            // Only ENOENT leaves the program empty. Any other stat failure, such as a permission
            // error, still goes to LoadProgramFile so that its error is reported.
            if (stat(options_.path.c_str(), &info) == 0 || errno != ENOENT) {
                if (!LoadProgramFile(*program_, options_.path)) return false;
            }
        }
        // Applied after loading, so --loop or --no-loop overrides the file's own looping line.
        if (options_.loop) program_->SetLoop(*options_.loop);
        return true;
    }

    // The token: from --token-file, or from a default file when the listener reaches beyond
    // loopback; none on loopback without --token-file.
    std::optional<int> ReadToken(std::optional<std::string>& token) {
        // An explicit --token-file is always used, on loopback too.
        std::string path = options_.token_file;
        std::string error;
        if (path.empty()) {
            // Loopback with no --token-file leaves token empty, and the server gets no token.
            if (network::IsLoopbackAddress(options_.listen_address)) return std::nullopt;
            const auto default_path = network::DefaultTokenPath(error);
            if (!default_path) {
                PrintError("listening beyond loopback needs a token: " + error);
                return kExitBadInput;
            }
            path = *default_path;
            // The path is named on stderr because the user did not choose it and needs it to reach
            // the API.
            std::fprintf(stderr, "serve: the API needs the token in %s\n", Escaped(path).c_str());
        }
        // Loads the token, or creates the file when it is missing. A refused file exits with the
        // bad-input status.
        token = network::LoadOrCreateTokenFile(path, error);
        if (!token) {
            PrintError(error);
            return kExitBadInput;
        }
        return std::nullopt;
    }

    void WatchEvents() {
        watches_.emplace_back(std::make_unique<ReadableWatch>(io_, events_ready_.Fd(), [this] {
            // Clearing before taking means that a firing queued while TakeFirings runs signals
            // again and wakes the loop, instead of being cleared away unseen.
            events_ready_.Clear();
            api_->TakeFirings();
        }));
        watches_.emplace_back(std::make_unique<ReadableWatch>(io_, finished_.Fd(), [this] {
            // Cleared before handling, for the same reason as the firing watch above.
            finished_.Clear();
            api_->RunFinished();
        }));
        watches_.emplace_back(std::make_unique<ReadableWatch>(io_, stop_signals_->Fd(), [this] {
            // Take gives 0 when nothing is pending. Only a real signal is kept for the exit status
            // and stops the loop.
            if (const int signal = stop_signals_->Take()) {
                stop_signal_ = signal;
                io_.stop();
            }
        }));
        // Hot-plug events are watched only when the output is a USB board.
        if (!relays_->UsesUsbBoard()) return;
        hot_plug_.emplace();
        if (!hot_plug_->IsOpen()) {
            // A watcher that cannot open is reported, but serving goes on without it.
            PrintError("boards plugged in or out go unnoticed: " + hot_plug_->Error().Text());
            return;
        }
        watches_.emplace_back(std::make_unique<ReadableWatch>(io_, hot_plug_->Fd(), [this] {
            // ReadPending decides whether the readiness was a device change. Only then is the
            // output re-checked and the API told.
            if (!hot_plug_->ReadPending()) return;
            relays_->DeviceChange();
            api_->OutputMayHaveChanged();
        }));
    }

    // The relays and the run on an MQTT broker: a command there is the same request as the
    // page's, and every event of the stream lets the bridge publish what changed.
    bool StartMqtt() {
        network::MqttBridgeOptions mqtt;
        mqtt.url = *options_.mqtt;
        mqtt.name = options_.name;
        mqtt.model = "lexaro-cli serve";
        mqtt.sw_version = LEXARO_VERSION;
        // relay counts from 1. The pattern holds '-' at every position but the relay's own: for
        // relay 3 and On, index 2 holds '1'. Off gives '0', and Toggle gives '~'.
        mqtt.on_relay_command = [this](int relay, network::MqttSwitch command) {
            std::string pattern(kRelayCount, '-');
            pattern[relay - 1] = command == network::MqttSwitch::On    ? '1'
                                 : command == network::MqttSwitch::Off ? '0'
                                                                       : '~';
            MqttRequest("relay " + std::to_string(relay), "/api/relays",
                        "{\"pattern\":\"" + pattern + "\"}");
        };
        mqtt.on_run_command = [this](network::MqttSwitch command) {
            // On starts the run, and Toggle starts it only while it is not running. Off, or Toggle
            // during a run, stops it.
            const bool start = command == network::MqttSwitch::On ||
                               (command == network::MqttSwitch::Toggle && !program_->Running());
            MqttRequest("run", start ? "/api/run/start" : "/api/run/stop", "");
        };
        mqtt.log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
        try {
            // Constructing the bridge can throw, and the error is printed; Run then stops the
            // listener and fails.
            mqtt_.emplace(io_, std::move(mqtt));
        } catch (const std::exception& error) {
            PrintError(error.what());
            return false;
        }
        // Every event published on the stream also publishes the MQTT state, and the state is sent
        // once at once so the broker hears it before any event.
        hub_.SetOnPublished([this] { PublishMqttState(); });
        PublishMqttState();
        return true;
    }

    void PublishMqttState() {
        // Does nothing until a bridge exists, so the hub callback is harmless before StartMqtt or
        // after Shutdown resets mqtt_.
        if (mqtt_) mqtt_->PublishState(relays_->RelayState(), program_->Running());
    }

    // Builds an in-process POST and dispatches it straight to the router, so an MQTT command gets
    // the same handler and answer as the page's request.
    void MqttRequest(const std::string& what, const std::string& path, const std::string& body) {
        network::HttpRequest request;
        request.method = "POST";
        request.path = path;
        // A content type is set only with a body; the run commands send none.
        request.content_type = body.empty() ? "" : "application/json";
        request.body = body;
        const network::HttpResponse response = router_.Dispatch(request);
        if (response.status != 200)
            std::fprintf(stderr, "mqtt: %s: %s\n", what.c_str(), response.body.c_str());
        // A request that changed nothing publishes no event: the broker hears the state again.
        PublishMqttState();
    }

    int Shutdown() {
        // The hub callback is cleared before the bridge is reset, so nothing published during
        // teardown calls into a bridge being destroyed.
        hub_.SetOnPublished(nullptr);
        mqtt_.reset();
        server_->Stop();
        // The relays keep their state.
        program_->StopRun();
        // 128 plus the signal number, so SIGINT (2) gives 130. A loop that ended with no signal
        // taken gives the failure status.
        return stop_signal_ ? kSignalExitBase + stop_signal_ : kExitFailure;
    }

    // A reference: Serve keeps the ServeOptions alive for the whole session.
    const ServeOptions& options_;
    std::optional<StopSignals> stop_signals_;
    WakeEvent finished_;
    WakeEvent events_ready_;
    RunEventQueue events_;
    int stop_signal_ = 0;
    asio::io_context io_;
    network::SseHub hub_;
    network::Router router_;
    // Each watch captures this and is owned here, so its handler cannot outlive the session.
    std::vector<std::unique_ptr<ReadableWatch>> watches_;
    std::optional<UeventWatcher> hot_plug_;
    std::optional<network::HttpServer> server_;
    std::optional<network::MqttBridge> mqtt_;
    // Last, so that they go first: the program's timer thread ends before what it calls into.
    std::optional<CliRelays> relays_;
    std::optional<FiringRecorder> recorder_;
    std::optional<ServeApi> api_;
    std::optional<TlxProgram> program_;
};

// Parses first. A usage error returns its status without building a session.
int Serve(const Arguments& args) {
    ServeOptions options;
    if (const auto status = ParseServeOptions(args, options)) return *status;
    ServeSession session(options);
    return session.Run();
}

}  // namespace

// The command's name, usage line, one-line summary, help text and handler, in that order. Serve is
// the handler.
const Command kServeCommand = {
    "serve",
    "serve [FILE] [--port usb|lpt1|lpt2|lpt3|HEX|none] [--board PATH] [--loop | --no-loop]"
    " [--listen ADDR:PORT] [--token-file PATH] [--tls-cert PEM --tls-key PEM]"
    " [--allow-host NAME]... [--web-root DIR] [--mqtt URL] [--name NAME]"
    " [--start | --catch-up]",
    "serve the relays, the program and its run over HTTP, with a web page",
    "Drives the output chosen with --port as 'run' does and offers the relays, the program of\n"
    "FILE and its run over HTTP: a JSON API, a stream of live events and the web page at /\n"
    "(docs/http-api.md). FILE is loaded when it exists, else the program starts empty; a\n"
    "program sent to the API is saved to FILE. The run starts when asked for (POST\n"
    "/api/run/start or the page's Start), or at once with --start, and fires on its own\n"
    "thread as in 'run': nothing the network does delays a firing. Once listening one line\n"
    "on stderr gives the address:\n"
    "\n"
    "  serve: listening on http://127.0.0.1:8765/\n"
    "\n"
    "Options:\n"
    "  --port P, --board PATH  the output, as for run (default: none)\n"
    "  --loop, --no-loop  as for run (without either, the file's looping line decides)\n"
    "  --listen ADDR:PORT  where to listen (default 127.0.0.1:8765; [::1]:8765 for IPv6;\n"
    "             port 0 takes a free port, named in the line above)\n"
    "  --token-file PATH  the API needs \"Authorization: Bearer TOKEN\" with the token of this\n"
    "             file (one line); a missing file is created, mode 0600, with a random token.\n"
    "             A file that group or others may read is refused. Without it a listener\n"
    "             beyond loopback uses $STATE_DIRECTORY/token or\n"
    "             $XDG_STATE_HOME/lexaro/token (~/.local/state/lexaro/token), named on stderr\n"
    "  --tls-cert PEM, --tls-key PEM  serve HTTPS with this certificate (chain) and key\n"
    "  --allow-host NAME  a further name the Host header may give (porch.local); IP\n"
    "             addresses and localhost are always accepted, other names are refused (403)\n"
    "             so that no web page can reach the service by rebinding its own name\n"
    "  --web-root DIR  the web page's folder (default: web/ beside lexaro-cli, else the\n"
    "             installed share/lexaro/web/)\n"
    "  --mqtt URL  also on an MQTT broker: mqtt://[USER[:PASSWORD]@]HOST[:PORT] (port 1883)\n"
    "             or mqtts://… for TLS (port 8883, the system's certificates): retained states\n"
    "             on lexaro/NAME/relay/N/state and lexaro/NAME/run/state (ON/OFF), commands\n"
    "             on …/set (ON, OFF, TOGGLE), lexaro/NAME/availability (online/offline) and\n"
    "             Home Assistant discovery; reconnects by itself (docs/http-api.md)\n"
    "  --name NAME  the instance's name (a-z, 0-9, _, -; default: the host name)\n"
    "  --start    start the run at once; a program with nothing left to fire is said on\n"
    "             stderr and serving goes on\n"
    "  --catch-up  start as 'run --catch-up' does: the relays as the program would have\n"
    "             left them, a time of day gone by today waiting for tomorrow (implies --start)\n"
    "\n"
    "Limits: bodies 256 KiB, headers 16 KiB, 256 connections, 100 requests per second per\n"
    "client address (bursts of 200).\n"
    "\n"
    "Exit status:\n"
    "  1    it could not listen, or set up its event loop or its MQTT client\n"
    "  2    bad usage, FILE unreadable, or the token file refused\n"
    "  130  stopped by SIGINT (Ctrl+C); 143 stopped by SIGTERM; 129 stopped by SIGHUP.\n"
    "       The relays keep their state.\n",
    Serve,
};

}  // namespace lexaro::cli
