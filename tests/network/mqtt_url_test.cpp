/*
 * Table tests for ParseMqttUrl, MqttTopics and ParseMqttSwitch. Good URLs check the scheme, the
 * default ports 1883 and 8883, percent-decoded credentials, IPv6 brackets and Shown(), which keeps
 * the user and drops the password. Bad URLs must throw MqttUrlError with a message that names the
 * reason and never contains the password. The topic checks cover names built from "porch", mapping
 * command topics back to relays or the run switch, and refusing bad names.
 */
#include "network/mqtt_url.h"

#include <gtest/gtest.h>

#include "network/mqtt_topics.h"

namespace lexaro::network {
namespace {

// Expected results for one URL. A null user or password means that part is absent, which is a
// different case from an empty one.
struct GoodUrl {
    const char* text;
    bool tls;
    const char* host;
    int port;
    const char* user;  // nullptr: none
    const char* password;
    const char* shown;
};

TEST(MqttUrl, ParsesSchemeUserHostAndPort) {
    // In "bob:p@ss/w@h" the last '@' ends the credentials, so the password keeps '@' and '/'.
    // "bob:@h" has an empty password, which counts as present.
    const GoodUrl cases[] = {
        {"mqtt://broker", false, "broker", 1883, nullptr, nullptr, "mqtt://broker:1883"},
        {"mqtts://broker.lan", true, "broker.lan", 8883, nullptr, nullptr,
         "mqtts://broker.lan:8883"},
        {"MQTT://10.0.0.2:1884/", false, "10.0.0.2", 1884, nullptr, nullptr,
         "mqtt://10.0.0.2:1884"},
        {"mqtt://bob@h:1", false, "h", 1, "bob", nullptr, "mqtt://bob@h:1"},
        {"mqtt://bob:s3cret@h", false, "h", 1883, "bob", "s3cret", "mqtt://bob@h:1883"},
        {"mqtts://a%40b:p%3Aw%2F@[::1]:8884", true, "::1", 8884, "a@b", "p:w/",
         "mqtts://a@b@[::1]:8884"},
        {"mqtt://bob:@h", false, "h", 1883, "bob", "", "mqtt://bob@h:1883"},
        {"mqtt://bob:p@ss/w@h", false, "h", 1883, "bob", "p@ss/w", "mqtt://bob@h:1883"},
    };
    for (const GoodUrl& c : cases) {
        SCOPED_TRACE(c.text);
        const MqttUrl url = ParseMqttUrl(c.text);
        EXPECT_EQ(url.tls, c.tls);
        EXPECT_EQ(url.host, c.host);
        EXPECT_EQ(url.port, c.port);
        // has_user and has_password are checked apart from the strings, so an absent part and an
        // empty one stay distinct.
        EXPECT_EQ(url.has_user, c.user != nullptr);
        if (c.user) {
            EXPECT_EQ(url.user, c.user);
        }
        EXPECT_EQ(url.has_password, c.password != nullptr);
        if (c.password) {
            EXPECT_EQ(url.password, c.password);
        }
        // Shown() adds the default port, lowercases the scheme, drops any trailing slash and never
        // includes the password.
        EXPECT_EQ(url.Shown(), c.shown);
    }
}

TEST(MqttUrl, RefusesBadUrlsWithoutShowingThePassword) {
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"http://u:hunter2@h", "must begin with mqtt:// or mqtts://"},
        {"bob:hunter2@host", "must begin with mqtt:// or mqtts://"},
        {"mqtt://u:hunter2@", "the host is missing"},
        {"mqtt://u:hunter2@:1883", "the host is missing"},
        {"mqtt://u:hunter2@h:0", "the port must be a number from 1 to 65535"},
        {"mqtt://u:hunter2@h:65536", "the port must be a number from 1 to 65535"},
        {"mqtt://u:hunter2@h:", "the port must be a number from 1 to 65535"},
        {"mqtt://u:hunter2@h:18x3", "the port must be a number from 1 to 65535"},
        {"mqtt://u:hunter2@h/topic", "may not have a path, query or fragment"},
        {"mqtt://u:hunter2%zz@h", "the password holds a bad %-sequence"},
        {"mqtt://u:hunter2%4@h", "the password holds a bad %-sequence"},
        {"mqtt://%g:hunter2@h", "the user name holds a bad %-sequence"},
        {"mqtt://:hunter2@h", "the user name is empty"},
        {"mqtt://u:hunter2@[::1", "the IPv6 address lacks its ']'"},
        {"mqtt://u:hunter2@[::1]x", "only a port may follow the IPv6 address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Only MqttUrlError is caught. Accepting the text, or throwing another type, fails the
        // case.
        try {
            ParseMqttUrl(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const MqttUrlError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
            // Every case carries the password "hunter2", and the message must never contain it.
            EXPECT_EQ(message.find("hunter2"), std::string::npos) << message;
        }
    }
}

TEST(MqttTopics, NamesTopicsAndReadsCommands) {
    // Every name is built from "porch". Relay topics are numbered from 1.
    const MqttTopics topics("porch");
    EXPECT_EQ(topics.RelayState(3), "lexaro/porch/relay/3/state");
    EXPECT_EQ(topics.RunSet(), "lexaro/porch/run/set");
    EXPECT_EQ(topics.RelayConfigTopic(8), "homeassistant/switch/lexaro_porch/relay_8/config");
    EXPECT_EQ(topics.RunConfigTopic(), "homeassistant/switch/lexaro_porch/run/config");

    // CommandTarget returns the relay number 1 to 8 for relay set topics, 0 for the run set topic,
    // and nullopt for anything else.
    EXPECT_EQ(topics.CommandTarget("lexaro/porch/relay/1/set"), 1);
    EXPECT_EQ(topics.CommandTarget("lexaro/porch/relay/8/set"), 8);
    EXPECT_EQ(topics.CommandTarget("lexaro/porch/run/set"), 0);
    // Relays 0, 9 and 10, a state topic, a longer or different device name, and a bare prefix all
    // give nullopt.
    for (const char* other : {"lexaro/porch/relay/9/set", "lexaro/porch/relay/0/set",
                              "lexaro/porch/relay/10/set", "lexaro/porch/relay/1/state",
                              "lexaro/porchx/run/set", "lexaro/other/run/set", "lexaro/porch/"})
        EXPECT_EQ(topics.CommandTarget(other), std::nullopt) << other;

    // Parsing ignores case and surrounding whitespace. A number or an empty payload gives nullopt.
    EXPECT_EQ(ParseMqttSwitch("ON"), MqttSwitch::On);
    EXPECT_EQ(ParseMqttSwitch(" off\n"), MqttSwitch::Off);
    EXPECT_EQ(ParseMqttSwitch("Toggle"), MqttSwitch::Toggle);
    EXPECT_EQ(ParseMqttSwitch("1"), std::nullopt);
    EXPECT_EQ(ParseMqttSwitch(""), std::nullopt);

    // The MqttTopics constructor must throw invalid_argument for each of these names.
    for (const char* bad : {"", "a/b", "a+", "a#", "caf\xc3\xa9", "a b"})
        EXPECT_THROW(MqttTopics{bad}, std::invalid_argument) << bad;
}

}  // namespace
}  // namespace lexaro::network
