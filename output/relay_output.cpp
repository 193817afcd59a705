/*
 * Keeps the relay state and routes it to the selected output. Each public call takes mutex_ and
 * runs a Locked step that writes to the board or the parallel port and updates the views. Error
 * boxes are collected along the way and shown through ShowBoxes only after unlocking. ConnectPort
 * switches outputs: USB releases the port library and searches without the lock, while a parallel
 * port closes the board and loads the library. A Locked step must not call a public method, since
 * the std::mutex is not recursive.
 */
#include "output/relay_output.h"

namespace lexaro {
namespace {

// Only bits 0 to 7 of the state reach an output.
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

bool RelayOutput::PortLibraryLoaded() const {
    Lock lock(mutex_);
    return parallel_.Loaded();
}

bool RelayOutput::OutputConnected() const {
    Lock lock(mutex_);
    return Port_.load() == kPortUsb ? board_.Connected() : parallel_.Loaded();
}

std::string RelayOutput::PortLibraryError() const {
    Lock lock(mutex_);
    return parallel_.LastError();
}

bool RelayOutput::ShowBoxes(const ErrorBoxes& boxes) {
    // Without a notifier given at construction, the current one is looked up on each call.
    Notifier& notifier = notifier_ ? *notifier_ : CurrentNotifier();
    for (const ErrorBox& box : boxes) notifier.ShowMessage(box.caption, box.text);
    return boxes.empty();
}

bool RelayOutput::SetRelayState(RelayWord value) {
    ErrorBoxes boxes;
    {
        Lock lock(mutex_);
        SetRelayStateLocked(value, boxes);
    }
    return ShowBoxes(boxes);
}

void RelayOutput::SetRelayStateLocked(RelayWord value, ErrorBoxes& boxes) {
    // An equal value returns before any write or view update.
    if (value == RelayState_.load()) return;
    RelayState_.store(value);
    OutputStateLocked(boxes);
    views_.ShowRelayState(value);
}

bool RelayOutput::ApplyToRelays(PatternWord word) {
    ErrorBoxes boxes;
    {
        Lock lock(mutex_);
        // The state is read and replaced under one lock, so a timer firing and a user change
        // cannot interleave.
        SetRelayStateLocked(ApplyPattern(RelayState_.load(), word), boxes);
        views_.RepaintGrid();
    }
    return ShowBoxes(boxes);
}

bool RelayOutput::OutputState() {
    ErrorBoxes boxes;
    {
        Lock lock(mutex_);
        OutputStateLocked(boxes);
    }
    return ShowBoxes(boxes);
}

void RelayOutput::OutputStateLocked(ErrorBoxes& boxes) {
    const RelayWord relay_byte = RelayState_.load() & kRelayByteMask;
    const std::int16_t port = Port_.load();
    if (port == kPortUsb) {
        if (!board_.Connected()) return;
        if (auto box = board_.WriteRelays(static_cast<std::uint8_t>(relay_byte)))
            boxes.push_back(std::move(*box));
        return;
    }
    if (Out32Function out32 = parallel_.Out32()) {
        // A relay byte of 0x05 goes out as 0xFF05, cast to short.
        out32(port, static_cast<short>(kDataHighByte | relay_byte));
    }
}

void RelayOutput::ConnectUsb(ErrorBoxes& boxes) {
    {
        Lock lock(mutex_);
        // The port library is freed under the lock first, so no write reaches the parallel port
        // during the search.
        parallel_.ReleasePortLibrary();
    }
    // The search takes a while (a hot-plug during a run, a slow debug viewer): a firing's write
    // need not wait for it. The lock is taken again only to install what it found.
    const std::optional<BoardLocation> found = board_.SearchBoard();
    // A board that is there but cannot be opened is named, so the user learns why.
    const std::optional<PortProblem> problem = found ? std::nullopt : board_.AccessProblem();
    Lock lock(mutex_);
    if (auto box = board_.ConnectBoard(found)) boxes.push_back(std::move(*box));
    views_.ShowPortLabel(UsbLabelText(board_.Connected()));
    // The problem is shown only when the connect did not end with a board.
    views_.ShowPortProblem(board_.Connected() ? std::nullopt : problem);
}

void RelayOutput::ConnectParallelLocked(ErrorBoxes& boxes) {
    const std::int16_t port = Port_.load();
    board_.CloseBoard();
    // Already loaded: nothing is done to the port, even when Port moved to another address.
    if (!parallel_.Loaded()) {
        const bool loaded = parallel_.LoadPortLibrary(
            port, [this, &boxes](RelayWord value) { SetRelayStateLocked(value, boxes); });
        if (!loaded) boxes.push_back({kPortLibraryErrorCaption, parallel_.LoadFailureText()});
    }
    const ParallelPortTexts texts = ParallelPortTextsFor(port);
    views_.ShowPortLabel(texts.label);
    views_.ShowPortProblem(parallel_.AccessProblem(texts.name));
    views_.ShowPortSelection(texts.selector_item, texts.selector_text);
}

void RelayOutput::ConnectPort() {
    ErrorBoxes boxes;
    // ConnectUsb takes and drops the lock itself around the search, so only the parallel branch
    // locks here.
    if (Port_.load() == kPortUsb) {
        ConnectUsb(boxes);
    } else {
        Lock lock(mutex_);
        ConnectParallelLocked(boxes);
    }
    ShowBoxes(boxes);
}

void RelayOutput::ComboBox1Change(int index) {
    const std::optional<std::int16_t> port = PortOfSelectorItem(index);
    // Items outside 0 to 3 leave Port and the outputs alone.
    if (!port) return;
    Port_.store(*port);
    ConnectPort();
}

void RelayOutput::DeviceChange() {
    ErrorBoxes boxes;
    bool connect;
    {
        Lock lock(mutex_);
        if (board_.Connected()) {
            if (board_.ProbeBoard()) {
                OutputStateLocked(boxes);  // the only write without a change
            } else {
                board_.DropHandle();
            }
        }
        // Decided under the lock. ConnectPort runs after release because it locks mutex_ itself;
        // when Port selects a parallel port, it reconnects that side instead.
        connect = !board_.Connected();
    }
    ShowBoxes(boxes);
    if (connect) ConnectPort();
}

void RelayOutput::CloseOutputs() {
    Lock lock(mutex_);
    board_.CloseBoard();
    parallel_.ReleasePortLibrary();
}

}  // namespace lexaro
