/*
 * Tests MqttBridge against a real broker process that the fixture starts for each test. The test
 * thread drives the bridge's io_context in short slices, while MqttWatcher clients on their own
 * threads watch topics and publish commands. The tests cover retained state and change-only
 * publishing, command callbacks, discovery configs, reconnecting after a broker restart, the
 * offline message and last will, a loop that never blocks on a silent peer, and TLS host checking.
 * Callbacks write into a Commands object by reference, so it must outlive the bridge. Watchers
 * only expect messages after RunUntil has seen Connected().
 */
#include "network/mqtt_bridge.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>

#include "tests/network/mqtt_broker.h"
#include "tests/support/temp_folder.h"
#include "tests/support/watchdog.h"

namespace lexaro::network {
namespace {

using namespace std::chrono_literals;
using test_support::MqttBroker;
using test_support::MqttWatcher;

// Turns the loop until done() holds or the limit has passed.
bool RunUntil(boost::asio::io_context& io, const std::function<bool()>& done,
              std::chrono::milliseconds limit = 10s) {
    // The deadline is fixed once. done() is checked before every slice, so a condition that
    // already holds returns true without running the loop at all.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // run_for returns after 10 ms or when the context runs out of work, and in the second case
        // the context is stopped. restart clears that, so the next slice runs handlers again
        // instead of returning at once.
        io.run_for(10ms);
        io.restart();
    }
    return true;
}

// Runs the loop for the whole span whatever happens, so that pending publishes, retries and
// time-outs can play out before the test looks.
void RunFor(boost::asio::io_context& io, std::chrono::milliseconds span) {
    io.run_for(span);
    io.restart();
}

// Records every callback the bridge makes, in order. Each relay entry pairs the relay number with
// the parsed switch.
struct Commands {
    std::vector<std::pair<int, MqttSwitch>> relay;
    std::vector<MqttSwitch> run;
    std::vector<std::string> log;
};

// The name "t" becomes the topic segment seen as lexaro/t/... and lexaro_t in the tests below. The
// lambdas capture commands by reference, so commands must stay alive as long as any bridge built
// from these options.
MqttBridgeOptions Options(std::uint16_t port, Commands& commands) {
    MqttBridgeOptions options;
    options.url = ParseMqttUrl("mqtt://127.0.0.1:" + std::to_string(port));
    options.name = "t";
    options.sw_version = "9.8.7";
    options.on_relay_command = [&](int relay, MqttSwitch s) {
        commands.relay.emplace_back(relay, s);
    };
    options.on_run_command = [&](MqttSwitch s) { commands.run.push_back(s); };
    options.log = [&](const std::string& line) { commands.log.push_back(line); };
    // Short retry bounds let the reconnect test and the silent-broker test see several attempts
    // within their fixed waits.
    options.first_retry = 100ms;
    options.longest_retry = 400ms;
    return options;
}

// Members are built in declaration order and destroyed in reverse, so the watchdog covers the
// broker's start and stop. Bridges live inside the test bodies and end before io_ and commands_.
class MqttBridgeTest : public testing::Test {
  protected:
    test_support::Watchdog watchdog_{60s, "an MQTT bridge test"};
    MqttBroker broker_;
    boost::asio::io_context io_;
    Commands commands_;
};

TEST_F(MqttBridgeTest, PublishesRetainedStateAndOnlyWhatChanges) {
    MqttBridge bridge(io_, Options(broker_.Port(), commands_));
    // Bit n-1 stands for relay n, so 0b0000'0101 turns on relays 1 and 3, as the expected array
    // below shows. The second argument is the run state. The bridge is not yet connected, so this
    // state must wait until the connection is up.
    bridge.PublishState(0b0000'0101, true);
    ASSERT_TRUE(RunUntil(io_, [&] { return bridge.Connected(); }));
    // Gives the bridge time to finish its publishes before a new client subscribes.
    RunFor(io_, 200ms);

    {
        // A client that comes later gets the states as retained messages.
        MqttWatcher late(broker_.Port(), "lexaro/t/#");
        // Relays 1 to 8 in order, taken from the mask 0b0000'0101.
        const char* expected[] = {"ON", "OFF", "ON", "OFF", "OFF", "OFF", "OFF", "OFF"};
        for (int relay = 1; relay <= 8; ++relay) {
            const auto message = late.WaitFor("lexaro/t/relay/" + std::to_string(relay) + "/state");
            EXPECT_EQ(message.payload, expected[relay - 1]) << relay;
            EXPECT_TRUE(message.retain);
        }
        EXPECT_EQ(late.WaitFor("lexaro/t/run/state").payload, "ON");
        const auto availability = late.WaitFor("lexaro/t/availability");
        EXPECT_EQ(availability.payload, "online");
        EXPECT_TRUE(availability.retain);
    }

    // This watcher first receives the retained messages. The pause and Clear drop them, so only
    // publishes caused by the next two calls are counted.
    MqttWatcher watcher(broker_.Port(), "lexaro/t/#");
    RunFor(io_, 200ms);
    watcher.Clear();
    // Relay 1 stays on in both masks and so must not be published again.
    bridge.PublishState(0b1000'0001, true);  // relay 3 off, relay 8 on
    // This call only changes the run flag, so it should add one run/state message and no relay
    // messages.
    bridge.PublishState(0b1000'0001, false);
    // At least three messages are awaited, then 200 ms more so that an unexpected fourth would
    // also show up. Sorting makes the check independent of the order of topics.
    ASSERT_TRUE(RunUntil(io_, [&] { return watcher.Messages().size() >= 3; }));
    RunFor(io_, 200ms);
    std::vector<std::string> seen;
    for (const auto& m : watcher.Messages()) seen.push_back(m.topic + "=" + m.payload);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen,
              (std::vector<std::string>{"lexaro/t/relay/3/state=OFF", "lexaro/t/relay/8/state=ON",
                                        "lexaro/t/run/state=OFF"}));
}

TEST_F(MqttBridgeTest, CommandsReachTheCallbacks) {
    // The filter matches nothing the bridge sends, so this client is only used to publish.
    MqttWatcher client(broker_.Port(), "nothing");
    // Left on the broker before the bridge comes: replayed at every subscription, so ignored.
    client.Publish("lexaro/t/relay/4/set", "ON", true);
    MqttBridge bridge(io_, Options(broker_.Port(), commands_));
    ASSERT_TRUE(RunUntil(io_, [&] { return bridge.Connected(); }));
    // Lets the bridge's subscription settle before the live commands are sent.
    RunFor(io_, 100ms);
    client.Publish("lexaro/t/relay/3/set", "ON");
    client.Publish("lexaro/t/relay/8/set", "toggle");
    client.Publish("lexaro/t/relay/9/set", "ON");     // no such relay
    client.Publish("lexaro/t/relay/2/set", "maybe");  // not a command
    client.Publish("lexaro/t/run/set", "OFF");
    // run/set is published last, so waiting for its callback and then another 200 ms gives the
    // earlier commands their chance to arrive.
    ASSERT_TRUE(RunUntil(io_, [&] { return commands_.run.size() == 1; }));
    RunFor(io_, 200ms);
    // Only relays 3 and 8 appear. Relay 9 is out of range, "maybe" does not parse, and the
    // retained relay 4 command is ignored.
    EXPECT_EQ(commands_.relay, (std::vector<std::pair<int, MqttSwitch>>{{3, MqttSwitch::On},
                                                                        {8, MqttSwitch::Toggle}}));
    EXPECT_EQ(commands_.run, std::vector<MqttSwitch>{MqttSwitch::Off});
}

TEST_F(MqttBridgeTest, DiscoveryConfigsDescribeOneDevice) {
    MqttBridge bridge(io_, Options(broker_.Port(), commands_));
    ASSERT_TRUE(RunUntil(io_, [&] { return bridge.Connected(); }));
    RunFor(io_, 200ms);
    // It subscribes after the bridge has connected, so the configs can only reach it as retained
    // messages.
    MqttWatcher watcher(broker_.Port(), "homeassistant/#");
    std::set<std::string> unique_ids;
    // n is 0 for the run switch and 1 to 8 for the relays, which gives nine configs.
    for (int n = 0; n <= 8; ++n) {
        const std::string id = n == 0 ? "run" : "relay_" + std::to_string(n);
        const std::string state =
            n == 0 ? "lexaro/t/run/" : "lexaro/t/relay/" + std::to_string(n) + "/";
        const auto message = watcher.WaitFor("homeassistant/switch/lexaro_t/" + id + "/config");
        SCOPED_TRACE(message.payload);
        EXPECT_TRUE(message.retain);
        const auto config = nlohmann::json::parse(message.payload);
        EXPECT_EQ(config.at("state_topic"), state + "state");
        EXPECT_EQ(config.at("command_topic"), state + "set");
        EXPECT_EQ(config.at("availability_topic"), "lexaro/t/availability");
        EXPECT_EQ(config.at("payload_on"), "ON");
        EXPECT_EQ(config.at("payload_off"), "OFF");
        EXPECT_FALSE(config.at("name").get<std::string>().empty());
        unique_ids.insert(config.at("unique_id").get<std::string>());
        const auto& device = config.at("device");
        EXPECT_EQ(device.at("identifiers"), nlohmann::json::array({"lexaro_t"}));
        EXPECT_EQ(device.at("manufacturer"), "Lexaro");
        EXPECT_EQ(device.at("sw_version"), "9.8.7");
        EXPECT_TRUE(device.contains("name") && device.contains("model"));
    }
    // Every one of the nine configs carries its own unique_id.
    EXPECT_EQ(unique_ids.size(), 9u);
}

TEST_F(MqttBridgeTest, ReconnectsAndPublishesAgainAfterTheBrokerRestarts) {
    MqttBridge bridge(io_, Options(broker_.Port(), commands_));
    // Relay 2 on, run off: the state before the broker goes away.
    bridge.PublishState(0b0000'0010, false);
    ASSERT_TRUE(RunUntil(io_, [&] { return bridge.Connected(); }));
    RunFor(io_, 100ms);

    // Stop terminates the broker and waits for it. Start later reuses the same port.
    broker_.Stop();
    ASSERT_TRUE(RunUntil(io_, [&] { return !bridge.Connected(); }));
    // Relay 2 off, relay 3 on, run on. The bridge must carry this state to the new broker.
    bridge.PublishState(0b0000'0100, true);  // changes while the broker is gone
    RunFor(io_, 500ms);                      // a few failed attempts
    broker_.Start();                         // no persistence: it has forgotten everything
    ASSERT_TRUE(RunUntil(io_, [&] { return bridge.Connected(); }));
    RunFor(io_, 200ms);

    // The restarted broker has no persistence, so any retained message this watcher receives must
    // have been republished by the bridge after it reconnected.
    MqttWatcher watcher(broker_.Port(), "#");
    EXPECT_EQ(watcher.WaitFor("lexaro/t/availability").payload, "online");
    // Each expected value comes from the later 0b0000'0100 call, not from the first state.
    EXPECT_EQ(watcher.WaitFor("lexaro/t/relay/2/state").payload, "OFF");
    EXPECT_EQ(watcher.WaitFor("lexaro/t/relay/3/state").payload, "ON");
    EXPECT_EQ(watcher.WaitFor("lexaro/t/run/state").payload, "ON");
    watcher.WaitFor("homeassistant/switch/lexaro_t/run/config");
    // The bridge must have logged the loss through options.log. Lines are matched by substring.
    bool lost = false;
    for (const auto& line : commands_.log)
        lost |= line.find("lost the connection") != std::string::npos;
    EXPECT_TRUE(lost);

    // Commands work on the new connection.
    watcher.Publish("lexaro/t/relay/1/set", "ON");
    EXPECT_TRUE(RunUntil(io_, [&] { return !commands_.relay.empty(); }));
}

// The payload that came last on topic is payload (without waiting).
bool Latest(MqttWatcher& watcher, const std::string& topic, const std::string& payload) {
    // A zero limit makes wait_for test the predicate once and return its result, so RunUntil can
    // poll this every slice.
    return watcher.WaitForPayload(topic, payload, 0ms);
}

// Not a test of its own: the bridge of a process that the next test kills (a process started
// afresh, so that the bridge's resolver may start its thread).
TEST(MqttBridgeChild, DISABLED_RunsUntilKilled) {
    // The variable is set only by the parent test below. A plain run with disabled tests switched
    // on therefore skips.
    const char* port = std::getenv("LEXARO_MQTT_CHILD_PORT");
    if (!port) GTEST_SKIP();
    boost::asio::io_context io;
    Commands commands;
    MqttBridge bridge(io, Options(static_cast<std::uint16_t>(std::atoi(port)), commands));
    // The loop runs for up to 60 s. The parent kills the process with SIGKILL once it has seen
    // "online".
    io.run_for(60s);
}

TEST_F(MqttBridgeTest, SaysOfflineWhenItEndsAndTheWillSaysItWhenItVanishes) {
    const std::string availability = "lexaro/t/availability";
    // Subscribed before the bridge exists, so it sees every availability change.
    MqttWatcher watcher(broker_.Port(), availability);
    {
        // The bridge ends with this block, and its destructor's "offline" message is awaited
        // below.
        MqttBridge bridge(io_, Options(broker_.Port(), commands_));
        ASSERT_TRUE(RunUntil(io_, [&] { return Latest(watcher, availability, "online"); }));
    }
    EXPECT_TRUE(watcher.WaitForPayload(availability, "offline"));

    // A process killed without a word: the broker publishes the last will.
    watcher.Clear();
    const std::string port = std::to_string(broker_.Port());
    // The child execs this same test binary rather than running a bridge straight after fork.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("LEXARO_MQTT_CHILD_PORT", port.c_str(), 1);
        // The child's test output goes to /dev/null so it does not mix with the parent's. If that
        // fails, the child exits with 127.
        if (FILE* quiet = std::freopen("/dev/null", "w", stdout); !quiet) _exit(127);
        execl("/proc/self/exe", "mqtt_bridge_tests",
              "--gtest_filter=MqttBridgeChild.DISABLED_RunsUntilKilled",
              "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
        // This line is reached only when execl fails.
        _exit(127);
    }
    // The child has to start a new process and connect, so the wait is generous.
    EXPECT_TRUE(watcher.WaitForPayload(availability, "online", 30s));
    // SIGKILL leaves the bridge no chance to say goodbye. The "offline" that follows must come
    // from the broker's last will.
    kill(child, SIGKILL);
    // Reaps the killed child so no zombie is left behind.
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(watcher.WaitForPayload(availability, "offline"));
}

// A listener that completes the TCP handshake (the kernel does) but never reads or answers.
class SilentListener {
  public:
    // Binding to port 0 lets the kernel choose a port, and getsockname reads it back. With listen
    // and no accept, the kernel completes handshakes for the backlog but no byte is ever read or
    // sent.
    SilentListener() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd_, 16);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    // Closing the socket ends the listening and releases the port.
    ~SilentListener() { close(fd_); }
    std::uint16_t Port() const { return port_; }

  private:
    int fd_;
    std::uint16_t port_ = 0;
};

TEST(MqttBridgeSilentBroker, NeverHoldsUpTheLoop) {
    test_support::Watchdog watchdog(60s, "the silent broker test");
    SilentListener silent;
    boost::asio::io_context io;
    Commands commands;
    MqttBridgeOptions options = Options(silent.Port(), commands);
    // A 300 ms time-out over a 2000 ms run allows several attempts, and the test requires at least
    // two.
    options.connect_timeout = 300ms;
    // Five seconds is longer than the whole run, so only the connect time-out can end an attempt.
    options.keepalive_seconds = 5;
    MqttBridge bridge(io, std::move(options));
    // 0xFF turns all eight relays on.
    bridge.PublishState(0xFF, true);  // queued for a connection that never comes

    // A 10 ms tick beside the bridge: its largest gap shows whether anything blocked.
    boost::asio::steady_timer tick(io);
    auto last = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration largest_gap{};
    int ticks = 0;
    // A std::function lets the handler re-arm the timer by calling arm again. An error, such as a
    // cancelled wait, stops the chain.
    std::function<void()> arm = [&] {
        tick.expires_after(10ms);
        tick.async_wait([&](const boost::system::error_code& error) {
            if (error) return;
            const auto now = std::chrono::steady_clock::now();
            // The gap is measured between consecutive tick handlers. A blocking call anywhere in
            // the bridge would show as one long gap.
            largest_gap = std::max(largest_gap, now - last);
            last = now;
            ++ticks;
            arm();
        });
    };
    arm();
    RunFor(io, 2000ms);
    EXPECT_FALSE(bridge.Connected());
    // At 10 ms a tick, 2000 ms would give about 200 ticks. Requiring more than 50 leaves room for
    // a slow machine.
    EXPECT_GT(ticks, 50);
    // Generous for a loaded machine, far below the time-out and the keep-alive.
    EXPECT_LT(largest_gap, 250ms);
    int no_answer = 0;
    // Each log line that mentions "no answer" adds 1, since the bool converts to 0 or 1.
    for (const auto& line : commands.log) no_answer += line.find("no answer") != std::string::npos;
    EXPECT_GE(no_answer, 2) << "it gives up waiting and tries again";
}

// A certificate authority of the test's own and a broker certificate for "localhost" only.
std::string MakeCertificates(const test_support::TempFolder& folder) {
    const std::string ext = folder.Write("ext", "subjectAltName=DNS:localhost\n");
    const std::string at = "cd '" + folder.Path().string() + "' && ";
    const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const std::string commands =
        at + "openssl req -x509" + key + " -keyout ca.key -out ca.pem -days 2 -subj /CN=TestCA" +
        " && openssl req" + key + " -keyout server.key -out server.csr -subj /CN=localhost" +
        " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial" +
        " -out server.pem -days 2 -extfile '" + ext + "'";
    // The parentheses let one redirect silence every step. std::system returns non-zero when the
    // chain fails.
    if (std::system(("(" + commands + ") >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("openssl could not make the certificates");
    return folder.File("ca.pem");
}

TEST(MqttBridgeTls, ConnectsOnlyToACertificateThatNamesTheHost) {
    test_support::Watchdog watchdog(60s, "the TLS test");
    test_support::TempFolder certificates;
    const std::string ca = MakeCertificates(certificates);
    // This test starts its own broker on a free port instead of using a fixture.
    const std::uint16_t tls_port = test_support::FreeLoopbackPort();
    // The extra lines add a TLS listener on tls_port. The plain listener from MqttBroker's own
    // configuration stays on broker.Port(), and the watcher uses that one.
    MqttBroker broker("listener " + std::to_string(tls_port) + " 127.0.0.1\n" + "cafile " + ca +
                      "\ncertfile " + certificates.File("server.pem") + "\nkeyfile " +
                      certificates.File("server.key") + "\n");
    MqttWatcher watcher(broker.Port(), "lexaro/t/availability");

    const struct {
        std::string url;
        std::string ca_file;
        bool connects;
    } cases[] = {
        // "localhost" may be found at ::1 first, where no broker listens: the next address.
        {"mqtts://localhost:" + std::to_string(tls_port), ca, true},
        // The certificate does not name the address.
        {"mqtts://127.0.0.1:" + std::to_string(tls_port), ca, false},
        // The system's store does not know the test's authority.
        {"mqtts://localhost:" + std::to_string(tls_port), "", false},
    };
    // Each case gets a fresh io_context and bridge, which are destroyed at the end of the
    // iteration.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + (c.ca_file.empty() ? " with the system's store" : ""));
        boost::asio::io_context io;
        Commands commands;
        MqttBridgeOptions options = Options(tls_port, commands);
        options.url = ParseMqttUrl(c.url);
        options.ca_file = c.ca_file;
        MqttBridge bridge(io, std::move(options));
        if (c.connects) {
            EXPECT_TRUE(RunUntil(io, [&] { return bridge.Connected(); }));
            EXPECT_TRUE(
                RunUntil(io, [&] { return Latest(watcher, "lexaro/t/availability", "online"); }));
        } else {
            // A fixed wait: a refused handshake must leave the bridge disconnected.
            RunFor(io, 1500ms);
            EXPECT_FALSE(bridge.Connected());
            ASSERT_FALSE(commands.log.empty());
            // The first log line must name TLS as the reason for failing.
            EXPECT_NE(commands.log.front().find("TLS"), std::string::npos) << commands.log.front();
        }
    }
}

}  // namespace
}  // namespace lexaro::network
