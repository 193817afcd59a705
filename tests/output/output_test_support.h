#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "output/relay_board.h"
#include "output/relay_views.h"
#include "tests/support/register_file.h"
#include "tests/support/temp_folder.h"

namespace lexaro::testing {

using test_support::ReadRegister;
using test_support::TempFolder;
using test_support::WriteRegister;

// Copies the built port-access library (file_name from build_folder) into folder, as a user's
// install puts it beside the executable.
void InstallLibrary(const std::string& build_folder, const std::string& file_name,
                    const std::filesystem::path& folder);
// The simulated library's build folder and the real library's.
std::string SimulatedLibraryFolder();
std::string RealLibraryFolder();

// Records every view update as a line of text, in order; safe across threads.
class RecordingViews final : public RelayViews {
  public:
    void ShowRelayState(RelayWord state) override;
    void ShowPortLabel(const std::string& text) override;
    // Recorded as "problem LABEL" when there is one.
    void ShowPortProblem(const std::optional<PortProblem>& problem) override;
    void ShowPortSelection(int item, const std::string& text) override;
    void RepaintGrid() override;

    std::vector<std::string> Events() const;
    void Clear();
    std::string LastLabel() const;
    RelayWord LastShownState() const;

  private:
    void Add(std::string event);
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::string last_label_;
    RelayWord last_state_ = 0;
};

// A relay board that is present or not and answers the probe or not, recording every call.
class FakeRelayBoard final : public RelayBoard {
  public:
    bool present = true;  // the search finds it and ConnectBoard opens it
    bool answers = true;  // ProbeBoard completes

    std::optional<BoardLocation> SearchBoard() override;
    std::optional<ErrorBox> ConnectBoard(const std::optional<BoardLocation>& found) override;
    void CloseBoard() override;
    bool Connected() const override;
    bool ProbeBoard() override;
    void DropHandle() override;
    std::optional<ErrorBox> WriteRelays(std::uint8_t relay_byte) override;

    std::vector<std::string> Calls() const;
    void ClearCalls();

  private:
    void Add(std::string call);
    mutable std::mutex mutex_;
    bool connected_ = false;
    std::vector<std::string> calls_;
};

}  // namespace lexaro::testing
