#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lexaro::network {

// A client of the event stream. Send never waits: a client whose own queue is full is dropped
// by its connection, and the hub forgets it.
class SseClient {
  public:
    virtual ~SseClient() = default;
    virtual void Send(std::shared_ptr<const std::string> text) = 0;
};

// The Server-Sent Events of the API: every event gets the next id of one counter and is kept
// in a bounded history, from which a client that reconnects with Last-Event-ID is sent what it
// missed. A client that missed more than the history holds starts over from a fresh state.
class SseHub {
  public:
    static constexpr std::size_t kHistory = 1024;

    // The data of a fresh "state" event (one JSON line).
    void SetStateSource(std::function<std::string()> state) { state_ = std::move(state); }

    // Sends an event to every client; data is one line of JSON. Returns its id.
    std::uint64_t Publish(std::string_view event, std::string_view data);
    // Adds a client: without last_id it is sent a fresh state first; with one, the events after
    // it, or a fresh state when the history no longer reaches back that far.
    void Subscribe(const std::shared_ptr<SseClient>& client, std::optional<std::uint64_t> last_id);
    // A comment line to every client, so that proxies and the clients see a live connection.
    void KeepAlive();
    std::size_t ClientCount();
    std::uint64_t LastId() const { return last_id_; }

    static std::string EventText(std::uint64_t id, std::string_view event, std::string_view data);

  private:
    void SendToAll(const std::shared_ptr<const std::string>& text);

    std::function<std::string()> state_;
    std::uint64_t last_id_ = 0;
    std::deque<std::pair<std::uint64_t, std::shared_ptr<const std::string>>> history_;
    std::vector<std::weak_ptr<SseClient>> clients_;
};

}  // namespace lexaro::network
