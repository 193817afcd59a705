#include "output/relay_output.h"

#include <chrono>
#include <thread>

#include "platform/event_pump.h"

namespace lexaro {
namespace {

constexpr RelayWord kRelayByteMask = 0x00FF;
// Out32 gets the relay byte with the high byte 0xFF.
constexpr std::uint16_t kDataHighByte = 0xFF00;

}  // namespace

RelayOutput::RelayOutput(RelayBoard& board, RelayViews& views, LibrarySearch search,
                         Notifier* notifier)
    : board_(board), views_(views), notifier_(notifier), parallel_(std::move(search)) {}

RelayOutput::~RelayOutput() {
    CloseOutputs();
}

RelayOutput::Lock RelayOutput::LockOutput() const {
    if (!OnPumpThread()) return Lock(mutex_);
    Lock lock(mutex_, std::try_to_lock);
    while (!lock.owns_lock()) {
        PumpEvents();
        std::this_thread::sleep_for(kPumpStep);
        lock.try_lock();
    }
    return lock;
}

bool RelayOutput::PortLibraryLoaded() const {
    Lock lock = LockOutput();
    return parallel_.Loaded();
}

bool RelayOutput::OutputConnected() const {
    Lock lock = LockOutput();
    return Port_.load() == kPortUsb ? board_.Connected() : parallel_.Loaded();
}

std::string RelayOutput::PortLibraryError() const {
    Lock lock = LockOutput();
    return parallel_.LastError();
}

void RelayOutput::SetRelayState(RelayWord value) {
    Lock lock = LockOutput();
    if (value == RelayState_.load()) return;
    RelayState_.store(value);
    OutputState();
    views_.ShowRelayState(value);
}

void RelayOutput::ApplyToRelays(PatternWord word) {
    Lock lock = LockOutput();
    SetRelayState(ApplyPattern(RelayState_.load(), word));
    views_.RepaintGrid();
}

void RelayOutput::OutputState() {
    Lock lock = LockOutput();
    const RelayWord relay_byte = RelayState_.load() & kRelayByteMask;
    const std::int16_t port = Port_.load();
    if (port == kPortUsb) {
        if (board_.Connected()) board_.WriteRelays(static_cast<std::uint8_t>(relay_byte));
        return;
    }
    if (Out32Function out32 = parallel_.Out32()) {
        out32(port, static_cast<short>(kDataHighByte | relay_byte));
    }
}

bool RelayOutput::ConnectUnderLock() {
    const std::int16_t port = Port_.load();
    if (port == kPortUsb) {
        parallel_.ReleasePortLibrary();
        board_.ConnectBoard();
        views_.ShowPortLabel(UsbLabelText(board_.Connected()));
        return true;
    }
    board_.CloseBoard();
    bool loaded = true;
    // Already loaded: nothing is done to the port, even when Port moved to another address.
    if (!parallel_.Loaded()) {
        loaded = parallel_.LoadPortLibrary(port, [this](RelayWord value) { SetRelayState(value); });
    }
    const ParallelPortTexts texts = ParallelPortTextsFor(port);
    views_.ShowPortLabel(texts.label);
    views_.ShowPortSelection(texts.selector_item, texts.selector_text);
    return loaded;
}

void RelayOutput::ConnectPort() {
    bool loaded;
    {
        Lock lock = LockOutput();
        loaded = ConnectUnderLock();
    }
    if (!loaded) ShowLoadError();
}

void RelayOutput::ShowLoadError() {
    Notifier& notifier = notifier_ ? *notifier_ : CurrentNotifier();
    notifier.ShowMessage(kPortLibraryErrorCaption, kPortLibraryErrorText);
}

void RelayOutput::ComboBox1Change(int index) {
    const std::optional<std::int16_t> port = PortOfSelectorItem(index);
    if (!port) return;
    Port_.store(*port);
    ConnectPort();
}

void RelayOutput::DeviceChange() {
    bool connect;
    {
        Lock lock = LockOutput();
        if (board_.Connected()) {
            if (board_.ProbeBoard()) {
                OutputState();  // the only write without a change
            } else {
                board_.DropHandle();
            }
        }
        connect = !board_.Connected();
    }
    if (connect) ConnectPort();
}

void RelayOutput::CloseOutputs() {
    Lock lock = LockOutput();
    board_.CloseBoard();
    parallel_.ReleasePortLibrary();
}

}  // namespace lexaro
