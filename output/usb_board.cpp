/*
 * Drives the USB relay board over hidraw. FindRelayBoard walks the hidraw devices for the first
 * one that opens and matches the vendor, the product and the optional wanted board; UsbBoard
 * installs it in ConnectBoard. Every report is copied into report_, which is sized to the board's
 * output report length, and written with a timed wait. WriteBusy_ guards the handle, the path and
 * report_. The connect, close, probe and write paths take it with a 10-second limit and give up
 * quietly when it is not free. connected_ mirrors whether a handle is held.
 */
#include "output/usb_board.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "diagnostics/dMsgLog.h"
#include "platform/notifier.h"

namespace lexaro {
namespace {

// The first wait for a write; a write that misses it is tried again with the 500 ms wait.
constexpr int kWriteWaitMs = 100;
constexpr int kRetryWaitMs = 500;
constexpr int kProbeWaitMs = 200;
// How long connect, close, probe and write wait for WriteBusy_ before giving up.
constexpr auto kBusyWait = std::chrono::milliseconds(10000);

constexpr std::uint8_t kCommandOutput = 0x00;
constexpr std::uint8_t kCommandConnect = 0x01;
constexpr std::uint8_t kCommandProbe = 0x08;

// Byte 0 the report id, byte 1 the command, bytes 7 and 8 0xFF.
template <std::size_t N>
std::array<std::uint8_t, N> CommandFrame(std::uint8_t command) {
    // Value-initialized, so the report id in byte 0 and every byte not set below are zero.
    std::array<std::uint8_t, N> report{};
    report[1] = command;
    report[7] = 0xFF;
    report[8] = 0xFF;
    return report;
}

// The box of WriteReport: the system's text for the failure.
ErrorBox WriteError(const SystemCallError& error) {
    // When the error holds no system error, the text for ETIME is shown.
    return {"Error WriteFile()", SystemErrorText(error ? error.error : ETIME)};
}

}  // namespace

OutputReportBuffer BuildOutputReport(std::uint8_t relay_byte) {
    // For relay byte 0x05 this gives 00 00 05 05 00 00 00 FF FF 00 00 00.
    auto report = CommandFrame<12>(kCommandOutput);
    report[2] = relay_byte;
    report[3] = relay_byte;
    return report;
}

CommandReportBuffer BuildConnectReport() {
    return CommandFrame<16>(kCommandConnect);
}

CommandReportBuffer BuildProbeReport() {
    return CommandFrame<16>(kCommandProbe);
}

bool FindRelayBoard(std::uint16_t vendor_id, std::uint16_t product_id, std::string* device_path,
                    BoardCapabilities* capabilities, const std::string& wanted_board) {
    LogMessage("@clear");
    const HidrawListing listing = ListHidrawDevices();
    for (const std::string& name : listing.names) {
        // An empty wanted_board accepts every hidraw device.
        if (!wanted_board.empty() && !HidrawDeviceIs(name, wanted_board)) continue;
        const std::string node = HidrawNodePath(name);
        // Opened only to see that it can be: one held by the system or not ours is passed over
        // quietly.
        HidrawDevice device = HidrawDevice::Open(node);
        if (!device.IsOpen()) continue;

        SystemCallError error;
        const auto id = ReadHidId(name, &error);
        if (!id) {
            LogLastError(error.error);
            continue;
        }
        // A device with other ids is skipped silently, while the read failures above are logged
        // and also skipped.
        if (id->vendor != vendor_id || id->product != product_id) continue;

        const auto length = ReadOutputReportByteLength(name, &error);
        if (!length) {
            LogLastError(error.error);
            continue;
        }
        if (*length == 0) {
            LogLastError(ENODATA);  // a match without an output report cannot take ours
            continue;
        }
        // Either output pointer may be null; only the first match is reported.
        if (capabilities) capabilities->OutputReportByteLength = *length;
        if (device_path) *device_path = node;
        return true;
    }
    // The listing's own failure ends the search in place of the end-of-list line.
    if (listing.error) {
        LogLastError(listing.error.error);
    } else {
        LogMessage(kEndOfDevicesText);
    }
    return false;
}

std::vector<BoardListing> ListRelayBoards(std::uint16_t vendor_id, std::uint16_t product_id) {
    std::vector<BoardListing> boards;
    // Unlike FindRelayBoard, this also lists boards that cannot be opened, keeping the open
    // failure in open_error; the lookups pass no error out.
    for (const std::string& name : ListHidrawDevices().names) {
        auto uevent = ReadHidUevent(name, nullptr);
        if (!uevent || uevent->id.vendor != vendor_id || uevent->id.product != product_id) continue;
        BoardListing board;
        board.device_path = HidrawNodePath(name);
        board.serial = std::move(uevent->serial);
        board.sysfs_device = HidrawSysfsDevice(name);
        board.output_report_length = ReadOutputReportByteLength(name, nullptr);
        const HidrawDevice device = HidrawDevice::Open(board.device_path);
        board.open_error = device.LastError();
        boards.push_back(std::move(board));
    }
    return boards;
}

// By default the beep writes a BEL to standard error, and the result of write is discarded.
UsbBoard::UsbBoard() : beep_([] { (void)!write(STDERR_FILENO, "\a", 1); }) {}

UsbBoard::~UsbBoard() {
    // At shutdown the timer thread has stopped: nobody else can hold the lock for long.
    std::lock_guard lock(WriteBusy_);
    SetHandle(std::nullopt);
}

bool UsbBoard::AcquireWriteBusy() {
    // Timed: false after 10 s, and each caller then returns without touching the board.
    return WriteBusy_.TryAcquireFor(kBusyWait);
}

void UsbBoard::SetHandle(std::optional<HidrawDevice> handle) {
    BoardHandle_ = std::move(handle);
    // Kept in step with the handle on every change made through here.
    connected_.store(BoardHandle_.has_value());
}

std::optional<BoardLocation> UsbBoard::SearchBoard() {
    std::string path;
    BoardCapabilities caps;
    // Reads only wanted_board_ and touches no other member, so no lock is needed.
    if (!FindRelayBoard(kRelayBoardVendorId, kRelayBoardProductId, &path, &caps, wanted_board_))
        return std::nullopt;
    return BoardLocation{path, caps.OutputReportByteLength};
}

std::optional<ErrorBox> UsbBoard::ConnectBoard(const std::optional<BoardLocation>& found) {
    if (!AcquireWriteBusy()) return std::nullopt;
    // adopt_lock hands the acquired lock to the guard, so every return below releases it.
    std::lock_guard lock(WriteBusy_, std::adopt_lock);
    DevicePath_.clear();
    // The previous board is forgotten before anything is known of the new one, so an empty found
    // leaves the board unconnected.
    SetHandle(std::nullopt);
    if (!found) return std::nullopt;
    DevicePath_ = found->device_path;
    BoardCaps_.OutputReportByteLength = found->output_report_length;
    HidrawDevice handle = HidrawDevice::Open(DevicePath_);
    if (!handle.IsOpen()) return std::nullopt;  // counts as not found
    // With an output report length of 9, the 16-byte connect frame is cut to its first 9 bytes,
    // which still hold bytes 7 and 8.
    report_.assign(BoardCaps_.OutputReportByteLength, 0);
    SetHandle(std::move(handle));
    const CommandReportBuffer connect = BuildConnectReport();
    return WriteReportLocked(connect);
}

PortProblem UsbAccessProblem(const std::string& device_path, int open_error) {
    // EACCES and EPERM read as missing permission; any other error shows the system's text for it.
    const bool refused = open_error == EACCES || open_error == EPERM;
    const std::string what =
        refused ? "no access to " + device_path
                : "cannot open " + device_path + " (" + std::strerror(open_error) + ")";
    return MakePortProblem(
        "USB", what,
        "A relay board was found but Lexaro may not open it. The udev rule "
        "60-lexaro-relay-board.rules (installed with the package) gives access to the user at the "
        "machine's seat and to the group plugdev: install it, then unplug the board and plug it "
        "in again; or join the group (sudo usermod -aG plugdev $USER, then log in again).");
}

std::optional<PortProblem> UsbBoard::AccessProblem() const {
    for (const BoardListing& board : ListRelayBoards(kRelayBoardVendorId, kRelayBoardProductId)) {
        // "/dev/hidraw3" gives "hidraw3", the bare node name, as in the listing that
        // FindRelayBoard filters.
        const std::string name = board.device_path.substr(board.device_path.rfind('/') + 1);
        if (!wanted_board_.empty() && !HidrawDeviceIs(name, wanted_board_)) continue;
        // The first matching board that failed to open decides; boards that open count as fine.
        if (board.open_error) return UsbAccessProblem(board.device_path, board.open_error.error);
    }
    return std::nullopt;
}

void UsbBoard::CloseBoard() {
    // If WriteBusy_ stays taken for 10 s, the handle stays open.
    if (!AcquireWriteBusy()) return;
    std::lock_guard lock(WriteBusy_, std::adopt_lock);
    SetHandle(std::nullopt);
}

void UsbBoard::DropHandle() {
    // Does the same as CloseBoard; DevicePath_ is kept either way.
    CloseBoard();
}

bool UsbBoard::ProbeBoard() {
    if (!Connected() || !AcquireWriteBusy()) return false;
    std::lock_guard lock(WriteBusy_, std::adopt_lock);
    // Checked again under the lock, since another call may have closed the handle after Connected
    // was read.
    if (!BoardHandle_) return false;
    const CommandReportBuffer probe = BuildProbeReport();
    std::fill(report_.begin(), report_.end(), 0);
    // The probe frame is padded or cut to the report length, like every other report.
    std::copy_n(probe.begin(), std::min(probe.size(), report_.size()), report_.begin());
    // No cancel, reopen, retry or error box: the caller reconnects when this fails.
    BoardHandle_->StartWrite(report_);
    return BoardHandle_->WaitWritten(kProbeWaitMs) == HidrawDevice::WaitResult::kCompleted;
}

std::optional<ErrorBox> UsbBoard::WriteRelays(std::uint8_t relay_byte) {
    const OutputReportBuffer report = BuildOutputReport(relay_byte);
    return WriteReport(report);
}

std::optional<ErrorBox> UsbBoard::WriteReport(std::span<const std::uint8_t> report) {
    if (!Connected() || !AcquireWriteBusy()) return std::nullopt;
    std::lock_guard lock(WriteBusy_, std::adopt_lock);
    return WriteReportLocked(report);
}

std::optional<ErrorBox> UsbBoard::WriteReportLocked(std::span<const std::uint8_t> report) {
    if (!BoardHandle_) return std::nullopt;
    // Every report is OutputReportByteLength bytes: zeros past the buffer, cut when shorter.
    std::fill(report_.begin(), report_.end(), 0);
    std::copy_n(report.begin(), std::min(report.size(), report_.size()), report_.begin());

    BoardHandle_->StartWrite(report_);
    const HidrawDevice::WaitResult first = BoardHandle_->WaitWritten(kWriteWaitMs);
    if (first == HidrawDevice::WaitResult::kCompleted) return std::nullopt;
    // Not written in time: give the write up, or when even that fails, open the board afresh
    // (whatever comes of it, the handle is held), and write once more.
    if (!BoardHandle_->CancelWrite()) {
        Beep();
        BoardHandle_->Close();
        BoardHandle_ = HidrawDevice::Open(DevicePath_);
    }
    BoardHandle_->StartWrite(report_);
    if (BoardHandle_->WaitWritten(kRetryWaitMs) == HidrawDevice::WaitResult::kCompleted)
        return std::nullopt;
    // The box carries the handle's last error.
    return WriteError(BoardHandle_->LastError());
}

void UsbBoard::Beep() {
    // An empty beep function does nothing; SetBeep installs one under WriteBusy_.
    if (beep_) beep_();
}

void UsbBoard::SetBeep(std::function<void()> beep) {
    std::lock_guard lock(WriteBusy_);
    beep_ = std::move(beep);
}

std::string UsbBoard::DevicePath() const {
    // Copied under WriteBusy_, so a caller never sees a path that a connect is still changing.
    std::lock_guard lock(WriteBusy_);
    return DevicePath_;
}

BoardCapabilities UsbBoard::BoardCaps() const {
    std::lock_guard lock(WriteBusy_);
    return BoardCaps_;
}

}  // namespace lexaro
