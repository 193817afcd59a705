#include "network/sse_hub.h"

#include <algorithm>

namespace lexaro::network {

std::string SseHub::EventText(std::uint64_t id, std::string_view event, std::string_view data) {
    std::string text;
    text.reserve(data.size() + event.size() + 32);
    text += "id: ";
    text += std::to_string(id);
    text += "\nevent: ";
    text += event;
    text += "\ndata: ";
    text += data;
    text += "\n\n";
    return text;
}

std::uint64_t SseHub::Publish(std::string_view event, std::string_view data) {
    const std::uint64_t id = ++last_id_;
    auto text = std::make_shared<const std::string>(EventText(id, event, data));
    history_.emplace_back(id, text);
    if (history_.size() > kHistory) history_.pop_front();
    SendToAll(text);
    return id;
}

void SseHub::Subscribe(const std::shared_ptr<SseClient>& client,
                       std::optional<std::uint64_t> last_id) {
    clients_.push_back(client);
    const bool resumable =
        last_id && *last_id <= last_id_ &&
        (history_.empty() ? *last_id == last_id_ : *last_id + 1 >= history_.front().first);
    if (resumable) {
        for (const auto& [id, text] : history_)
            if (id > *last_id) client->Send(text);
        return;
    }
    // The state as it is now sums up every event so far: it carries the last id, so that a
    // client resuming from it is sent what comes after.
    const std::string state = state_ ? state_() : std::string("{}");
    client->Send(std::make_shared<const std::string>(EventText(last_id_, "state", state)));
}

void SseHub::KeepAlive() {
    static const auto kComment = std::make_shared<const std::string>(": keep-alive\n\n");
    SendToAll(kComment);
}

std::size_t SseHub::ClientCount() {
    std::erase_if(clients_, [](const auto& client) { return client.expired(); });
    return clients_.size();
}

void SseHub::SendToAll(const std::shared_ptr<const std::string>& text) {
    // A client may drop itself while it is sent to: lock each one first, then send.
    std::vector<std::shared_ptr<SseClient>> live;
    live.reserve(clients_.size());
    std::erase_if(clients_, [&](const auto& weak) {
        auto client = weak.lock();
        if (!client) return true;
        live.push_back(std::move(client));
        return false;
    });
    for (const auto& client : live) client->Send(text);
}

}  // namespace lexaro::network
