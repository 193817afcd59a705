/*
 * Implements the test helpers: copying a built port-access library into a folder, the library
 * build folders, and two recording fakes. RecordingViews and FakeRelayBoard each append one line
 * of text per call under their own mutex; tests read the lines back in order with Events or Calls
 * and compare them with expected sequences, and Clear or ClearCalls empties the record between
 * phases.
 */
#include "output_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace lexaro::testing {
namespace fs = std::filesystem;

// Creates folder first; an existing copy is overwritten, so installing again replaces it.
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

void RecordingViews::Add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
}

// A state of 0x00FF is recorded as "state 00FF"; the last state is also kept for LastShownState.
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

// An absent problem records nothing.
void RecordingViews::ShowPortProblem(const std::optional<PortProblem>& problem) {
    if (problem) Add("problem " + problem->label);
}

void RecordingViews::ShowPortSelection(int item, const std::string& text) {
    Add("select " + std::to_string(item) + " " + text);
}

void RecordingViews::RepaintGrid() {
    Add("repaint");
}

// Returns a copy, so the caller reads it outside the lock.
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

// Without present the search finds nothing; otherwise it always reports the same location.
std::optional<BoardLocation> FakeRelayBoard::SearchBoard() {
    if (!present) return std::nullopt;
    return BoardLocation{"/dev/hidraw0", 9};
}

// Connected exactly when a location was passed in; the call is recorded either way and never
// returns a box.
std::optional<ErrorBox> FakeRelayBoard::ConnectBoard(const std::optional<BoardLocation>& found) {
    Add("connect");
    std::lock_guard lock(mutex_);
    connected_ = found.has_value();
    return std::nullopt;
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

// Same effect on connected_ as CloseBoard, recorded as drop so tests can tell the two apart.
void FakeRelayBoard::DropHandle() {
    Add("drop");
    std::lock_guard lock(mutex_);
    connected_ = false;
}

// Records the byte as two hex digits, e.g. 0x05 as "write 05", whether connected or not, and never
// fails.
std::optional<ErrorBox> FakeRelayBoard::WriteRelays(std::uint8_t relay_byte) {
    char text[32];
    std::snprintf(text, sizeof text, "write %02X", relay_byte);
    Add(text);
    return std::nullopt;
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
