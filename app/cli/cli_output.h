#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "output/relay_output.h"
#include "output/usb_board.h"

namespace lexaro::cli {

// The values of --port, for usage lines and help.
inline constexpr char kPortOptionValues[] = "usb|lpt1|lpt2|lpt3|HEX|none";

// The output that --port chooses: a Port (0 the USB relay board, else a parallel-port base
// address), or none when the relays are only shown.
struct PortChoice {
    std::optional<std::int16_t> port;
};

// A port selector in hexadecimal: one to four digits (leading zeros allowed), with or without
// "0x", 0 to FFFF; none for anything else.
std::optional<std::int16_t> ParsePortSelector(std::string text);

// Parses the value of --port: usb, lpt1, lpt2, lpt3 (in any case), a base address of one to four
// hexadecimal digits with or without "0x" (not 0), or none. Returns none with a message in
// error when the value is not one of these.
std::optional<PortChoice> ParsePortOption(const std::string& value, std::string& error);

// The output's status as the label shows it, and whether the output is connected.
struct OutputStatus {
    std::string label;
    bool connected = false;
    bool operator==(const OutputStatus&) const = default;
};

// The relays as lexaro-cli drives them. Without an output the state is the terminal's own and
// starts with every relay off; with one, every pattern goes through the relay output, which
// starts from the state it reads back when it connects.
class CliRelays {
  public:
    // board: with the USB relay board, the board to use when several are attached (a device
    // node or sysfs path); empty takes the first.
    explicit CliRelays(PortChoice choice, std::string board = {});
    ~CliRelays();

    // Opens the chosen output as the window does at start-up (ConnectPort). The status label
    // goes to stderr, and so does the error box when the output cannot be opened, followed by
    // the reason. True when the chosen output is open, or none was chosen.
    bool Connect();
    // Applies a pattern and returns the new relay state; write_failed, when given, tells
    // whether the output failed to take it.
    RelayWord ApplyToRelays(PatternWord pattern, bool* write_failed = nullptr);
    RelayWord RelayState() const;
    // True when the chosen output is the USB relay board.
    bool UsesUsbBoard() const { return choice_.port == kPortUsb; }
    // A hidraw device came or went: the device-change handler of the window.
    void DeviceChange();
    // Writes the relay state to the output even though it did not change.
    void WriteState();
    // A write to the output failed (its error box went to stderr).
    bool WriteFailed() const { return write_failed_.load(); }
    // The output's status as it is now; none without an output.
    std::optional<OutputStatus> Status();
    // The output's status when it has changed since the last call (after Connect or
    // DeviceChange); none without an output or when nothing changed.
    std::optional<OutputStatus> TakeStatusChange();

    // The label as the views last showed it; shared with the views, which may be called from
    // the timer thread.
    struct Label {
        std::mutex mutex;
        std::string text;
    };

  private:
    PortChoice choice_;
    // Without an output; serve switches by hand on the main thread while the timer fires.
    mutable std::mutex terminal_mutex_;
    RelayWord terminal_state_ = 0;
    std::atomic<bool> write_failed_{false};
    Label label_;
    std::optional<OutputStatus> reported_;
    std::unique_ptr<UsbBoard> board_;
    std::unique_ptr<RelayViews> views_;
    std::unique_ptr<RelayOutput> output_;
};

}  // namespace lexaro::cli
