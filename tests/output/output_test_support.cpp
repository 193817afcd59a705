#include "output_test_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace lexaro::testing {
namespace fs = std::filesystem;

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "lexaro-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void InstallLibrary(const std::string& build_folder, const std::string& file_name,
                    const fs::path& folder) {
    fs::create_directories(folder);
    fs::copy_file(fs::path(build_folder) / file_name, folder / file_name,
                  fs::copy_options::overwrite_existing);
}

std::string SimulatedLibraryFolder() {
    return LEXARO_TEST_SIMPORT_DIR;
}
std::string RealLibraryFolder() {
    return LEXARO_TEST_PORTACCESS_DIR;
}

std::uint16_t ReadRegister(const fs::path& file, std::uint16_t n) {
    const int fd = open(file.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("no register file " + file.string());
    unsigned char bytes[2] = {0, 0};
    const ssize_t got = pread(fd, bytes, 2, 2 * static_cast<off_t>(n));
    close(fd);
    if (got != 2) throw std::runtime_error("short register file " + file.string());
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

void WriteRegister(const fs::path& file, std::uint16_t n, std::uint16_t value) {
    const int fd = open(file.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0) throw std::runtime_error("cannot open register file " + file.string());
    const unsigned char bytes[2] = {static_cast<unsigned char>(value & 0xFF),
                                    static_cast<unsigned char>(value >> 8)};
    const ssize_t put = pwrite(fd, bytes, 2, 2 * static_cast<off_t>(n));
    close(fd);
    if (put != 2) throw std::runtime_error("cannot write register file " + file.string());
}

void RecordingViews::Add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
}

void RecordingViews::ShowRelayState(RelayWord state) {
    char text[32];
    std::snprintf(text, sizeof text, "state %04X", state);
    Add(text);
    std::lock_guard lock(mutex_);
    last_state_ = state;
}

void RecordingViews::ShowPortLabel(const std::string& text) {
    Add("label " + text);
    std::lock_guard lock(mutex_);
    last_label_ = text;
}

void RecordingViews::ShowPortSelection(int item, const std::string& text) {
    Add("select " + std::to_string(item) + " " + text);
}

void RecordingViews::RepaintGrid() {
    Add("repaint");
}

std::vector<std::string> RecordingViews::Events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

void RecordingViews::Clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

std::string RecordingViews::LastLabel() const {
    std::lock_guard lock(mutex_);
    return last_label_;
}

RelayWord RecordingViews::LastShownState() const {
    std::lock_guard lock(mutex_);
    return last_state_;
}

void FakeRelayBoard::Add(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

void FakeRelayBoard::ConnectBoard() {
    Add("connect");
    std::lock_guard lock(mutex_);
    connected_ = present;
}

void FakeRelayBoard::CloseBoard() {
    Add("close");
    std::lock_guard lock(mutex_);
    connected_ = false;
}

bool FakeRelayBoard::Connected() const {
    std::lock_guard lock(mutex_);
    return connected_;
}

bool FakeRelayBoard::ProbeBoard() {
    Add("probe");
    return answers;
}

void FakeRelayBoard::DropHandle() {
    Add("drop");
    std::lock_guard lock(mutex_);
    connected_ = false;
}

void FakeRelayBoard::WriteRelays(std::uint8_t relay_byte) {
    char text[32];
    std::snprintf(text, sizeof text, "write %02X", relay_byte);
    Add(text);
}

std::vector<std::string> FakeRelayBoard::Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void FakeRelayBoard::ClearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

}  // namespace lexaro::testing
