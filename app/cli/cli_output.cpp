#include "app/cli/cli_output.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "app/cli/commands.h"
#include "output/port_texts.h"
#include "output/usb_board.h"
#include "project/number_forms.h"

namespace lexaro::cli {
namespace {

std::string Lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// What lexaro-cli shows of the relay output: the status label, on stderr, kept for the
// status events of a run.
class CliViews final : public RelayViews {
  public:
    explicit CliViews(CliRelays::Label& label) : label_(label) {}
    void ShowRelayState(RelayWord) override {}
    void ShowPortLabel(const std::string& text) override {
        std::fprintf(stderr, "%s\n", text.c_str());
        std::lock_guard lock(label_.mutex);
        label_.text = text;
    }
    void ShowPortSelection(int, const std::string&) override {}
    void RepaintGrid() override {}

  private:
    CliRelays::Label& label_;
};

}  // namespace

std::optional<std::int16_t> ParsePortSelector(std::string text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.erase(0, 2);
    const auto first = text.find_first_not_of('0');
    const std::size_t significant = first == std::string::npos ? 0 : text.size() - first;
    if (text.empty() || significant > 4) return std::nullopt;
    constexpr std::uint32_t kNotHex = 0xFFFFFFFF;
    const std::uint32_t value = HexToIntDef(text, kNotHex);
    if (value == kNotHex) return std::nullopt;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

std::optional<PortChoice> ParsePortOption(const std::string& value, std::string& error) {
    const std::string name = Lowercase(value);
    if (name == "none") return PortChoice{};
    if (name == "usb") return PortChoice{kPortUsb};
    if (name == "lpt1") return PortChoice{kPortLpt1};
    if (name == "lpt2") return PortChoice{kPortLpt2};
    if (name == "lpt3") return PortChoice{kPortLpt3};
    // 0 is the USB relay board, chosen by its name.
    const std::optional<std::int16_t> address = ParsePortSelector(value);
    if (address && *address != kPortUsb) return PortChoice{*address};
    error = "--port wants " + std::string(kPortOptionValues) +
            " (HEX: a parallel-port base address, 1 to FFFF), not '" + value + "'";
    return std::nullopt;
}

CliRelays::CliRelays(PortChoice choice, std::string board) : choice_(choice) {
    if (!choice_.port) return;
    // One board, as the window holds one, whichever output is chosen.
    board_ = std::make_unique<UsbBoard>();
    board_->SetWantedBoard(std::move(board));
    views_ = std::make_unique<CliViews>(label_);
    output_ = std::make_unique<RelayOutput>(*board_, *views_);
    output_->SetPort(*choice_.port);
}

// The relay output goes first: it closes the board and frees the port library.
CliRelays::~CliRelays() {
    output_.reset();
}

bool CliRelays::Connect() {
    if (!output_) return true;
    output_->ConnectPort();
    if (output_->OutputConnected()) return true;
    if (const std::string reason = output_->PortLibraryError(); !reason.empty()) {
        PrintError(reason);
    }
    if (UsesUsbBoard())
        PrintError("no USB relay board can be opened ('lexaro-cli boards' tells why)");
    return false;
}

void CliRelays::WriteState() {
    if (output_ && !output_->OutputState()) write_failed_ = true;
}

void CliRelays::DeviceChange() {
    if (!output_) return;
    const bool was_connected = output_->OutputConnected();
    output_->DeviceChange();
    // On the desktop a board plugged in brings several device-change notifications: the first
    // connects it, a later one probes it and sends it the relay state. Here one hidraw add
    // arrives (two with udev, but the kernel's may come before the node can be opened), so the
    // handler runs once more when it has just connected the board.
    if (!was_connected && output_->OutputConnected()) output_->DeviceChange();
}

std::optional<OutputStatus> CliRelays::Status() {
    if (!output_) return std::nullopt;
    OutputStatus status;
    {
        std::lock_guard lock(label_.mutex);
        status.label = label_.text;
    }
    status.connected = output_->OutputConnected();
    return status;
}

std::optional<OutputStatus> CliRelays::TakeStatusChange() {
    const std::optional<OutputStatus> status = Status();
    if (!status || reported_ == status) return std::nullopt;
    reported_ = status;
    return status;
}

RelayWord CliRelays::ApplyToRelays(PatternWord pattern, bool* write_failed) {
    if (write_failed) *write_failed = false;
    if (!output_) {
        std::lock_guard lock(terminal_mutex_);
        return terminal_state_ = ApplyPattern(terminal_state_, pattern);
    }
    if (!output_->ApplyToRelays(pattern)) {
        write_failed_ = true;
        if (write_failed) *write_failed = true;
    }
    return output_->RelayState();
}

RelayWord CliRelays::RelayState() const {
    if (output_) return output_->RelayState();
    std::lock_guard lock(terminal_mutex_);
    return terminal_state_;
}

}  // namespace lexaro::cli
