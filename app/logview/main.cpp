// lexaro-logview: the viewer of Lexaro's debug channel. Creates the shared block, prints every
// message as it arrives with a time stamp, clears the screen on "@clear", and answers a writer
// that waits for room once the messages are out. Ctrl+C (or SIGTERM) removes the block.

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/version_notice.h"
#include "diagnostics/dmsglog_block.h"
#include "diagnostics/dmsglog_take_out.h"
#include "platform/bus_error_guard.h"
#include "platform/shared_memory.h"
#include "platform/standard_descriptors.h"
#include "platform/unix_datagram.h"

namespace {

using namespace lexaro;

constexpr std::int32_t kBufferSize = kLogBlockMapSize - kLogHeaderSize;

LogBlockHeader& Header(const SharedMemory& block) {
    return *reinterpret_cast<LogBlockHeader*>(block.Data());
}

// Every touch of the block runs under the bus-error guard: another process of the user may
// shrink it (ftruncate) at any moment, and touching a page past its new end raises SIGBUS.

// True when a viewer that still listens owns the block already.
bool AnotherViewerRuns(const std::string& name) {
    const SharedMemory block = SharedMemory::OpenExisting(name, kLogBlockMapSize);
    if (!block.IsMapped()) return false;
    bool ready = false;
    std::uint32_t window = 0;
    const bool read = RunGuardedAgainstBusError([&] {
        ready = std::atomic_ref(Header(block).Magic).load() == kLogBlockMagic;
        window = std::atomic_ref(Header(block).Window).load();
    });
    if (!read || !ready) return false;
    DatagramSocket probe = DatagramSocket::Unnamed();
    // An empty datagram is ignored by a viewer; it only tells whether one is bound there.
    return probe.SendTo(ViewerSocketName(window), "");
}

// Creates (or takes over and sizes again) the block and makes it ready for writers. None, with
// the reason on stderr, when it cannot be made.
std::optional<SharedMemory> SetUpBlock(const std::string& name, std::uint32_t window) {
    // Readable and writable by this user only: a writer of another user neither reads the
    // messages nor uses the block.
    SharedMemory block = SharedMemory::Create(name, kLogBlockMapSize, 0600);
    if (!block.IsMapped()) {
        std::fprintf(stderr, "lexaro-logview: %s\n", block.Error().Text().c_str());
        return std::nullopt;
    }
    const bool ready = RunGuardedAgainstBusError([&] {
        LogBlockHeader& header = Header(block);
        std::atomic_ref(header.Window).store(window);
        AtomicField(header.BufferSize).store(kBufferSize);
        AtomicField(header.Used).store(0);
        std::atomic_ref(header.Magic).store(kLogBlockMagic);  // last: the block is ready
    });
    if (!ready) {
        std::fprintf(stderr, "lexaro-logview: the block %s was cut short at once\n", name.c_str());
        return std::nullopt;
    }
    return block;
}

// The messages waiting in the block, into taken (kBufferSize bytes); false when the block was
// cut short meanwhile (its messages are lost).
bool TakeMessagesOut(const SharedMemory& block, std::vector<char>& taken, std::int32_t& length) {
    length = 0;
    return RunGuardedAgainstBusError([&] {
        length = TakeMessagesOutInto(Header(block),
                                     reinterpret_cast<const char*>(block.Data() + kLogHeaderSize),
                                     kBufferSize, taken.data());
    });
}

std::string TimeStamp() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min,
                  local.tm_sec, now.tv_nsec / 1000000);
    return text;
}

void Show(std::string_view message, bool terminal) {
    if (message == "@clear") {
        std::fputs(terminal ? "\x1b[2J\x1b[H" : "----------------------------------------\n",
                   stdout);
        return;
    }
    // System texts may end with a line break; the time stamp line brings its own.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.remove_suffix(1);
    std::printf("%s  %.*s\n", TimeStamp().c_str(), static_cast<int>(message.size()),
                message.data());
}

void ShowAll(std::string_view taken, bool terminal) {
    std::string_view rest = taken;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\0');
        Show(rest.substr(0, end), terminal);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (!lexaro::OpenStandardDescriptors()) return 1;
    if (argc > 1) {
        const bool help = std::strcmp(argv[1], "--help") == 0;
        if (std::strcmp(argv[1], "--version") == 0) {
            std::printf("lexaro-logview %s\n%s", LEXARO_VERSION, kVersionNotice);
            return 0;
        }
        // Asked for, the usage goes to standard output; after a wrong argument, to stderr.
        std::fputs(
            "usage: lexaro-logview [--help | --version]\n"
            "Shows Lexaro's debug messages (the USB board search) until Ctrl+C.\n",
            help ? stdout : stderr);
        return help ? 0 : 2;
    }
    const std::string name = LogBlockName();
    if (AnotherViewerRuns(name)) {
        std::fprintf(stderr, "lexaro-logview: another viewer is showing %s already\n",
                     name.c_str());
        return 1;
    }

    // Signals are taken only inside ppoll, so none can slip between a check and the wait.
    sigset_t stop_signals, wait_mask;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stop_signals, &wait_mask);
    sigdelset(&wait_mask, SIGINT);
    sigdelset(&wait_mask, SIGTERM);
    struct sigaction on_stop {};
    on_stop.sa_handler = [](int) {};
    sigaction(SIGINT, &on_stop, nullptr);
    sigaction(SIGTERM, &on_stop, nullptr);

    const auto window = static_cast<std::uint32_t>(getpid());
    DatagramSocket socket = DatagramSocket::Bound(ViewerSocketName(window));
    if (!socket.IsOpen()) {
        std::fprintf(stderr, "lexaro-logview: %s\n", socket.Error().Text().c_str());
        return 1;
    }
    std::optional<SharedMemory> block = SetUpBlock(name, window);
    if (!block) return 1;

    const bool terminal = isatty(STDOUT_FILENO);
    std::vector<char> taken(kBufferSize);
    std::int32_t length = 0;
    std::fprintf(stderr, "lexaro-logview: showing %s (Ctrl+C ends)\n", name.c_str());
    for (;;) {
        pollfd p{socket.Fd(), POLLIN, 0};
        const int r = ppoll(&p, 1, nullptr, &wait_mask);
        if (r < 0) {
            if (errno == EINTR) break;  // SIGINT or SIGTERM
            std::perror("lexaro-logview: ppoll");
            break;
        }
        const auto request = socket.Receive(0);
        if (!request || request->data.empty()) continue;
        if (TakeMessagesOut(*block, taken, length)) {
            ShowAll(std::string_view(taken.data(), static_cast<std::size_t>(length)), terminal);
        } else {
            // Another process cut the block short: its messages are gone; size it again.
            std::fprintf(stderr,
                         "lexaro-logview: another process cut the block %s short; its messages "
                         "are lost, the block is set up again\n",
                         name.c_str());
            block.reset();
            block = SetUpBlock(name, window);
            if (!block) return 1;
        }
        if (request->data[0] == kNotifySend)
            socket.Reply(*request, std::string_view(&kNotifyAnswer, 1));
    }

    // Leave a block that a newer viewer has taken over alone.
    bool ours = false;
    RunGuardedAgainstBusError([&] {
        LogBlockHeader& header = Header(*block);
        ours = std::atomic_ref(header.Window).load() == window;
        if (ours) std::atomic_ref(header.Magic).store(0);
    });
    if (ours) SharedMemory::Remove(name);
    return 0;
}
