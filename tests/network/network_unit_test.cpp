// The parts of the network service that need no server: the event hub's ids and history, the
// access checks and the token file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "network/access.h"
#include "network/sse_hub.h"
#include "tests/support/temp_folder.h"

namespace lexaro::network {
namespace {

// Records a copy of each text the hub sends to it.
class RecordingClient final : public SseClient {
  public:
    void Send(std::shared_ptr<const std::string> text) override { texts.push_back(*text); }
    std::vector<std::string> texts;
};

// The state source supplies the data of the "state" event that a new subscriber receives.
// Subscribing with nullopt sends that event with the current last id, 0 here.
TEST(SseHubTest, EventsCarryOneCounterAndResumeFromTheHistory) {
    SseHub hub;
    hub.SetStateSource([] { return std::string(R"({"relays":"00000000"})"); });
    auto live = std::make_shared<RecordingClient>();
    hub.Subscribe(live, std::nullopt);
    ASSERT_EQ(live->texts.size(), 1u);
    EXPECT_EQ(live->texts[0], "id: 0\nevent: state\ndata: {\"relays\":\"00000000\"}\n\n");
    // Publish returns the new id. One counter runs across all event names: "relays" gets 1 and
    // "run" gets 2.
    EXPECT_EQ(hub.Publish("relays", R"({"relays":"10000000"})"), 1u);
    EXPECT_EQ(hub.Publish("run", R"({"running":true})"), 2u);
    EXPECT_EQ(live->texts.back(), "id: 2\nevent: run\ndata: {\"running\":true}\n\n");

    auto resumed = std::make_shared<RecordingClient>();
    // Resuming from id 1 replays only the events after it, which is just id 2.
    hub.Subscribe(resumed, 1);
    EXPECT_EQ(resumed->texts, std::vector<std::string>{live->texts.back()});
    auto current = std::make_shared<RecordingClient>();
    // Resuming from the last id has nothing to replay and sends no state either.
    hub.Subscribe(current, 2);
    EXPECT_TRUE(current->texts.empty());
    // An id the hub never gave: a fresh state.
    auto unknown = std::make_shared<RecordingClient>();
    // An id above the last one falls back to a fresh state event tagged with the current id, 2.
    hub.Subscribe(unknown, 99);
    ASSERT_EQ(unknown->texts.size(), 1u);
    EXPECT_EQ(unknown->texts[0].rfind("id: 2\nevent: state\n", 0), 0u);
}

TEST(SseHubTest, AClientBeyondTheHistoryStartsFromAFreshState) {
    SseHub hub;
    hub.SetStateSource([] { return std::string("{}"); });
    // kHistory + 10 events, so the ten oldest drop out of the history.
    for (std::size_t i = 0; i < SseHub::kHistory + 10; ++i) hub.Publish("firing", "{}");
    const std::uint64_t last = hub.LastId();
    auto at_edge = std::make_shared<RecordingClient>();
    // The next id after last - kHistory is the oldest one kept, so exactly kHistory events are
    // replayed.
    hub.Subscribe(at_edge, last - SseHub::kHistory);  // the oldest kept comes next
    EXPECT_EQ(at_edge->texts.size(), SseHub::kHistory);
    auto too_old = std::make_shared<RecordingClient>();
    // The event after this id is gone, so the client gets a single fresh state instead of a gap.
    hub.Subscribe(too_old, last - SseHub::kHistory - 1);
    ASSERT_EQ(too_old->texts.size(), 1u);
    EXPECT_NE(too_old->texts[0].find("event: state"), std::string::npos);
}

TEST(SseHubTest, ClientsGoneAreForgottenAndKeepAliveReachesTheRest) {
    SseHub hub;
    auto stays = std::make_shared<RecordingClient>();
    auto goes = std::make_shared<RecordingClient>();
    hub.Subscribe(stays, std::nullopt);
    hub.Subscribe(goes, std::nullopt);
    EXPECT_EQ(hub.ClientCount(), 2u);
    // After the test's only pointer is reset, the test expects KeepAlive to drop that client from
    // the count.
    goes.reset();
    hub.KeepAlive();
    EXPECT_EQ(hub.ClientCount(), 1u);
    EXPECT_EQ(stays->texts.back(), ": keep-alive\n\n");
}

TEST(AccessTest, HostHeaders) {
    // The check is built for port 8765 with one extra allowed name.
    const HostCheck check(8765, {"porch.local"});
    struct Case {
        const char* host;
        bool allowed;
    };
    // Per the cases, the host may leave out the port but must match 8765 when it gives one. Names
    // match without regard to case, and names that merely start with an allowed name, unknown
    // names, bracketed non-addresses and empty hosts are refused.
    for (const Case& c :
         {Case{"127.0.0.1:8765", true}, Case{"127.0.0.1", true}, Case{"192.168.1.20:8765", true},
          Case{"[::1]:8765", true}, Case{"[::1]", true}, Case{"localhost:8765", true},
          Case{"LOCALHOST", true}, Case{"porch.local:8765", true}, Case{"Porch.Local", true},
          Case{"127.0.0.1:8766", false}, Case{"localhost:80", false}, Case{"evil.example", false},
          Case{"localhost.evil.example", false}, Case{"127.0.0.1.nip.io", false},
          Case{"[evil]:8765", false}, Case{"", false}, Case{":8765", false}})
        EXPECT_EQ(check.Allows(c.host), c.allowed) << c.host;
}

TEST(AccessTest, BearerTokens) {
    // The scheme is matched without regard to case and spaces around the token are trimmed.
    // Another scheme or a missing token gives "".
    EXPECT_EQ(BearerToken("Bearer abc"), "abc");
    EXPECT_EQ(BearerToken("bearer  abc "), "abc");
    EXPECT_EQ(BearerToken("Basic abc"), "");
    EXPECT_EQ(BearerToken("Bearer"), "");
    // Only an exact match of length and content passes, and an empty token never matches.
    EXPECT_TRUE(TokenMatches("abc", "abc"));
    EXPECT_FALSE(TokenMatches("abd", "abc"));
    EXPECT_FALSE(TokenMatches("ab", "abc"));
    EXPECT_FALSE(TokenMatches("", "abc"));
}

TEST(AccessTest, RateLimiterAllowsABurstThenTheRate) {
    // Per the numbers below, 200 requests may come at one instant, and after that 100 per second
    // are allowed.
    RateLimiter limiter(100, 200);
    const auto start = RateLimiter::Clock::now();
    int allowed = 0;
    for (int i = 0; i < 300; ++i) allowed += limiter.Take("10.0.0.1", start);
    EXPECT_EQ(allowed, 200);
    // Another address has a bucket of its own.
    EXPECT_TRUE(limiter.Take("10.0.0.2", start));
    // A tenth of a second later, ten more.
    allowed = 0;
    // 100 ms at 100 per second refills 10 tokens, so 10 of the 30 calls pass.
    for (int i = 0; i < 30; ++i)
        allowed += limiter.Take("10.0.0.1", start + std::chrono::milliseconds(100));
    EXPECT_EQ(allowed, 10);
}

TEST(AccessTest, TokenFileIsCreatedPrivateAndRefusedWhenOthersMayReadIt) {
    test_support::TempFolder folder;
    const std::string path = (folder.Path() / "token").string();
    std::string error;
    // A missing file is created holding a new token: 64 lowercase hex characters, with mode 0600.
    const auto created = LoadOrCreateTokenFile(path, error);
    ASSERT_TRUE(created) << error;
    EXPECT_EQ(created->size(), 64u);
    EXPECT_EQ(created->find_first_not_of("0123456789abcdef"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Loading the same file again returns the same token.
    EXPECT_EQ(LoadOrCreateTokenFile(path, error), created);
    // Two files never share a token.
    EXPECT_NE(LoadOrCreateTokenFile((folder.Path() / "other").string(), error), created);

    // 0640 lets the group read the file, so loading must fail and say why.
    chmod(path.c_str(), 0640);
    EXPECT_FALSE(LoadOrCreateTokenFile(path, error));
    EXPECT_NE(error.find("may be read by others"), std::string::npos) << error;

    const std::string empty = (folder.Path() / "empty").string();
    // Creates an empty file with private mode, so the only fault left is the missing token.
    std::ofstream(empty).close();
    chmod(empty.c_str(), 0600);
    error.clear();
    EXPECT_FALSE(LoadOrCreateTokenFile(empty, error));
    EXPECT_NE(error.find("holds no token"), std::string::npos) << error;
}

}  // namespace
}  // namespace lexaro::network
