#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "output/relay_board.h"
#include "output/write_busy.h"
#include "platform/hidraw.h"

namespace lexaro {

inline constexpr std::uint16_t kRelayBoardVendorId = 0x1781;
inline constexpr std::uint16_t kRelayBoardProductId = 0x08C0;

// The log line that ends a search that found no board, standing for the system's "no more items"
// text, which this platform does not have.
inline constexpr const char* kEndOfDevicesText = "No more devices";

// What the search learns of the board's capabilities: only the output report length is used.
struct BoardCapabilities {
    std::size_t OutputReportByteLength = 0;
};

// The three reports, bytes the board does not need set to 0.
using OutputReportBuffer = std::array<std::uint8_t, 12>;
using CommandReportBuffer = std::array<std::uint8_t, 16>;
OutputReportBuffer BuildOutputReport(std::uint8_t relay_byte);
CommandReportBuffer BuildConnectReport();
CommandReportBuffer BuildProbeReport();

// Searches the hidraw devices, in order of their number, for the first one with the vendor and
// product id that can be opened. Logs "@clear" first, then the system's text for every failing
// call, and ends a search that found nothing with kEndOfDevicesText. A device that cannot be
// opened is passed over without a log line; so is a match whose output report length cannot be
// read or is 0 (after the log line), since no report could be written to it. device_path and
// capabilities may be null. A wanted_board that is not empty (a device node or sysfs path, see
// HidrawDeviceIs) passes over every other board without a log line.
bool FindRelayBoard(std::uint16_t vendor_id, std::uint16_t product_id, std::string* device_path,
                    BoardCapabilities* capabilities, const std::string& wanted_board = {});

// One matching board as `lexaro-cli boards` lists it. Logs nothing.
struct BoardListing {
    std::string device_path;
    std::string serial;                               // empty when the device has none
    std::string sysfs_device;                         // empty when it cannot be resolved
    std::optional<std::size_t> output_report_length;  // none: the descriptor could not be read
    SystemCallError open_error;                       // set when it cannot be opened
};
std::vector<BoardListing> ListRelayBoards(std::uint16_t vendor_id, std::uint16_t product_id);

// A relay board whose hidraw node cannot be opened (open_error: the errno of the open), with
// what the user can do about it.
PortProblem UsbAccessProblem(const std::string& device_path, int open_error);

// The USB relay board over hidraw.
//
// WriteBusy is a real lock: a write from the timer thread and a write, probe, connect or close
// from the UI thread never meet on the device. It is held only for the device's own bounded
// waits (at most 600 ms and a reopen), never while an error box is open: a failed write returns
// its box for the caller to show. A caller that finds it taken waits for at most 10 s, then gives
// up its write (a write that went ahead would interleave with the one under way).
class UsbBoard final : public RelayBoard {
  public:
    UsbBoard();
    ~UsbBoard() override;

    std::optional<BoardLocation> SearchBoard() override;
    std::optional<ErrorBox> ConnectBoard(const std::optional<BoardLocation>& found) override;
    // Both steps at once.
    std::optional<ErrorBox> ConnectBoard() { return ConnectBoard(SearchBoard()); }
    std::optional<PortProblem> AccessProblem() const override;
    void CloseBoard() override;
    bool Connected() const override { return connected_.load(); }
    bool ProbeBoard() override;
    void DropHandle() override;
    std::optional<ErrorBox> WriteRelays(std::uint8_t relay_byte) override;

    // Writes one report, OutputReportByteLength bytes long: a shorter report is padded with
    // zeros, a longer one cut. Returns the box "Error WriteFile()" when the write failed.
    std::optional<ErrorBox> WriteReport(std::span<const std::uint8_t> report);

    std::string DevicePath() const;
    BoardCapabilities BoardCaps() const;

    // The board the connect searches for when several are attached: a device node or sysfs
    // path (FindRelayBoard's wanted_board); empty, the default, takes the first. Set it before
    // connecting, on the thread that connects (the search reads it unlocked).
    void SetWantedBoard(std::string path) { wanted_board_ = std::move(path); }

    // Called when a write's cancel fails, before the board is opened again. Writes "\a" to
    // stderr unless replaced (the window makes the desktop's beep).
    void SetBeep(std::function<void()> beep);

  private:
    // WriteBusy: taken by every operation on the handle.
    bool AcquireWriteBusy();
    std::optional<ErrorBox> WriteReportLocked(std::span<const std::uint8_t> report);
    void Beep();
    void SetHandle(std::optional<HidrawDevice> handle);

    mutable WriteBusyLock WriteBusy_;
    std::atomic<bool> connected_{false};
    // Guarded by WriteBusy_.
    std::string DevicePath_;
    BoardCapabilities BoardCaps_;
    std::optional<HidrawDevice> BoardHandle_;  // held but not open after a failed reopen
    std::vector<std::uint8_t> report_;         // the report as written, reused
    std::function<void()> beep_;
    std::string wanted_board_;
};

}  // namespace lexaro
