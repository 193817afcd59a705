#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "output/relay_output.h"
#include "output_test_support.h"
#include "platform/notifier.h"

namespace lexaro::testing {

// A relay output whose executable folder is a folder of the test's own holding the simulated
// port-access library, with its registers in a temp file. The system's library path is not
// searched, so a port-access library installed on the machine can never be reached.
class SimulatedPortTest : public ::testing::Test {
  protected:
    SimulatedPortTest() {
        InstallLibrary(SimulatedLibraryFolder(), "libinpout32.so", AppFolder());
        setenv("LEXARO_SIMPORT", registers_.c_str(), 1);
    }

    std::filesystem::path AppFolder() const { return temp_.Path() / "app"; }
    std::uint16_t Register(std::uint16_t n) const { return ReadRegister(registers_, n); }
    void SetRegister(std::uint16_t n, std::uint16_t value) { WriteRegister(registers_, n, value); }
    int BoxCount() const { return static_cast<int>(notifier_.Messages().size()); }

    TempFolder temp_;
    std::filesystem::path registers_ = temp_.Path() / "registers";
    FakeRelayBoard board_;
    RecordingViews views_;
    RecordingNotifier notifier_;
    RelayOutput output_{
        board_, views_,
        LibrarySearch{
            .app_folder = AppFolder().string(), .installed_folder = {}, .system_path = false},
        &notifier_};
};

}  // namespace lexaro::testing
