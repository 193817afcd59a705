#include "diagnostics/dMsgLog.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "diagnostics/dmsglog_block.h"
#include "platform/bus_error_guard.h"
#include "platform/shared_memory.h"
#include "platform/unix_datagram.h"

namespace lexaro {
namespace {

using Clock = std::chrono::steady_clock;

// A message is appended only when this many bytes of BufferSize stay free after it and its zero.
constexpr std::int64_t kFitMargin = 18;
// How long one message may wait, in all, for a viewer to make room.
constexpr auto kAskForRoomLimit = std::chrono::seconds(1);

// Writers of this process take turns; the viewer is the only other party.
std::mutex writer_mutex;

// The notifications to the viewer whose id is Window.
class ViewerLink {
  public:
    explicit ViewerLink(std::uint32_t window) : name_(ViewerSocketName(window)) {}

    // A post that finds the viewer's queue full is dropped: the notifications queued there
    // take this message out as well.
    void Post() {
        if (Open()) socket_.SendTo(name_, std::string_view(&kNotifyPost, 1));
    }

    // Asks for room and waits for the answer until the deadline; false when none came.
    bool AskForRoom(Clock::time_point deadline) {
        if (!Open() || !socket_.SendTo(name_, std::string_view(&kNotifySend, 1), MsLeft(deadline)))
            return false;
        for (;;) {
            const int left = MsLeft(deadline);
            if (left <= 0) return false;
            const auto answer = socket_.Receive(left);
            if (answer && answer->data.size() == 1 && answer->data[0] == kNotifyAnswer) return true;
        }
    }

  private:
    static int MsLeft(Clock::time_point deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        return left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }

    bool Open() {
        if (!socket_.IsOpen()) socket_ = DatagramSocket::Unnamed();
        return socket_.IsOpen();
    }

    std::string name_;
    DatagramSocket socket_;
};

// A header that leaves no room for any text, or starts the free space outside the mapped bytes,
// gets nothing.
bool HeaderUsable(std::int32_t buffer_size, std::int32_t used) {
    return buffer_size > kFitMargin && used >= 0 &&
           kLogHeaderSize + static_cast<std::size_t>(used) <= kLogBlockMapSize;
}

// The fit rule: while the text and the margin do not fit beside what is used, ask the viewer for
// room; a text too long for an empty area is cut to the longest that fits one. True when the
// text was appended. Runs guarded against a shrunk block: it must own nothing to destroy.
bool AppendText(LogBlockHeader& header, char* area, std::string_view text, ViewerLink& viewer) {
    std::size_t length = text.size();
    const auto deadline = Clock::now() + kAskForRoomLimit;
    for (;;) {
        const std::int32_t buffer_size = AtomicField(header.BufferSize).load();
        std::int32_t used = AtomicField(header.Used).load();
        if (!HeaderUsable(buffer_size, used)) return false;

        if (static_cast<std::int64_t>(length) + used + kFitMargin < buffer_size) {
            // A BufferSize larger than the mapped bytes would let the text run past them.
            if (kLogHeaderSize + used + length + 1 > kLogBlockMapSize) return false;
            std::memcpy(area + used, text.data(), length);
            area[used + length] = '\0';
            const auto new_used = static_cast<std::int32_t>(used + length + 1);
            if (AtomicField(header.Used).compare_exchange_strong(used, new_used)) return true;
            // The viewer took messages out meanwhile: place the text again.
            if (Clock::now() >= deadline) return false;
            continue;
        }

        if (!viewer.AskForRoom(deadline)) return false;
        const std::int32_t size_now = AtomicField(header.BufferSize).load();
        if (size_now <= kFitMargin) return false;
        if (static_cast<std::int64_t>(length) + kFitMargin >= size_now)
            length = static_cast<std::size_t>(size_now - kFitMargin - 1);
    }
}

}  // namespace

void LogMessage(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    std::lock_guard lock(writer_mutex);
    // The block is opened and released for every message; nothing is held between messages.
    SharedMemory block = SharedMemory::OpenExisting(LogBlockName(), kLogBlockMapSize);
    if (!block.IsMapped()) return;
    auto& header = *reinterpret_cast<LogBlockHeader*>(block.Data());
    char* area = reinterpret_cast<char*>(block.Data() + kLogHeaderSize);
    // Whoever can open the block can shrink it while it is mapped here: every touch of it is
    // guarded, so that costs this message, not the process.
    bool valid = false;
    std::uint32_t window = 0;
    const auto read_header = [&] {
        valid = std::atomic_ref<std::uint32_t>(header.Magic).load() == kLogBlockMagic;
        window = std::atomic_ref<std::uint32_t>(header.Window).load();
    };
    if (!RunGuardedAgainstBusError(read_header) || !valid) return;

    ViewerLink viewer(window);
    bool appended = false;
    const auto append = [&] { appended = AppendText(header, area, text, viewer); };
    if (RunGuardedAgainstBusError(append) && appended) viewer.Post();
}

void LogLastError(int code) {
    if (code == 0) code = errno;
    // strerrordesc_np has no text for an unknown code (strerror would make one up).
    if (const char* text = strerrordesc_np(code)) {
        LogMessage(text);
    } else {
        LogMessage(std::to_string(code));
    }
}

}  // namespace lexaro
