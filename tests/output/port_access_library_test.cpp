// The two port-access libraries on their own, loaded as the program loads them: the real one on
// a fake /dev folder (LEXARO_DEV_ROOT), the simulated one on its register file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "output/parallel_port.h"
#include "output_test_support.h"
#include "platform/dynamic_library.h"

namespace lexaro::testing {
namespace {
namespace fs = std::filesystem;

using ::testing::HasSubstr;

// Each test installs one library into its own temp folder and opens it by full path, so no library
// search is involved.
class PortAccessLibraryTest : public ::testing::Test {
  protected:
    // Installs the library into a folder of the test's own and takes its exports.
    void Load(const std::string& build_folder) {
        InstallLibrary(build_folder, "libinpout32.so", temp_.Path() / "app");
        std::string error;
        library_ = DynamicLibrary::Open((temp_.Path() / "app" / "libinpout32.so").string(), error);
        ASSERT_TRUE(library_) << error;
        inp32_ = reinterpret_cast<Inp32Function>(library_->Symbol("Inp32", error));
        out32_ = reinterpret_cast<Out32Function>(library_->Symbol("Out32", error));
        ASSERT_TRUE(inp32_ && out32_) << error;
    }
    // One of the libraries' text exports, called; "" for null.
    const char* Text(const char* name) {
        std::string error;
        auto function = reinterpret_cast<const char* (*)()>(library_->Symbol(name, error));
        if (!function) return "(no export)";
        const char* text = function();
        return text ? text : "";
    }
    std::vector<unsigned char> FileBytes(const fs::path& file) const {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    TempFolder temp_;
    std::unique_ptr<DynamicLibrary> library_;
    Inp32Function inp32_ = nullptr;
    Out32Function out32_ = nullptr;
};

TEST_F(PortAccessLibraryTest, RealLibraryReadsAndWritesOneByteAtThePortAddress) {
    const fs::path dev = temp_.Path() / "dev";
    fs::create_directories(dev);
    { std::ofstream(dev / "port", std::ios::binary) << std::string(0x10000, '\0'); }
    // Register index 0x379 / 2 = 0x1BC covers bytes 0x378 and 0x379; the low byte 0x00 lands at
    // 0x378 and 0x5A at 0x379.
    WriteRegister(dev / "port", 0x379 / 2, 0x5A00);  // byte 0x379 = 0x5A
    setenv("LEXARO_DEV_ROOT", dev.c_str(), 1);
    Load(RealLibraryFolder());

    // The high byte 0xFF is dropped: only byte 0x378 becomes 0x81, and its neighbours 0x377 and
    // 0x379 keep 0x00 and 0x5A.
    out32_(0x378, static_cast<short>(0xFF81));

    const auto bytes = FileBytes(dev / "port");
    // The file stays at one byte per port address after the write.
    ASSERT_EQ(bytes.size(), 0x10000u);
    EXPECT_EQ(bytes[0x378], 0x81) << "the low byte reaches the port";
    EXPECT_EQ(bytes[0x377], 0x00);
    EXPECT_EQ(bytes[0x379], 0x5A);
    EXPECT_EQ(inp32_(0x379), 0x5A);
    EXPECT_EQ(inp32_(0x378), 0x81);
    EXPECT_STREQ(Text("PortAccessProblem"), "") << "an open port has no problem";
    unsetenv("LEXARO_DEV_ROOT");
}

// With the dev folder missing the port cannot be opened: the first call prints one line, the later
// write and read are silent, and reads give 0.
TEST_F(PortAccessLibraryTest, RealLibraryWithoutPortAccessSaysSoOnceThenIgnoresWrites) {
    setenv("LEXARO_DEV_ROOT", (temp_.Path() / "no-such-dev").c_str(), 1);
    Load(RealLibraryFolder());

    ::testing::internal::CaptureStderr();
    out32_(0x378, static_cast<short>(0xFF01));
    out32_(0x379, 0);
    const short value = inp32_(0x378);
    const std::string said = ::testing::internal::GetCapturedStderr();
    unsetenv("LEXARO_DEV_ROOT");

    EXPECT_EQ(value, 0);
    EXPECT_THAT(said, HasSubstr("cannot open " + (temp_.Path() / "no-such-dev" / "port").string() +
                                ": No such file or directory"));
    EXPECT_EQ(std::string(Text("PortAccessProblem")),
              "no " + (temp_.Path() / "no-such-dev" / "port").string());
    EXPECT_THAT(Text("PortAccessRemedy"), HasSubstr("USB relay board"));
    EXPECT_THAT(said, HasSubstr("writes to the port are ignored and reads give 0"));
    // One newline shows the message came once across three calls.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

// The file holds 65536 two-byte registers, 131072 bytes; register r sits at byte 2r, low byte
// first.
TEST_F(PortAccessLibraryTest, SimulatedRegistersAreLittleEndianWordsInAFileCreatedZeroed) {
    const fs::path registers = temp_.Path() / "registers";
    setenv("LEXARO_SIMPORT", registers.c_str(), 1);
    Load(SimulatedLibraryFolder());

    // The first access creates the file, all zeros.
    EXPECT_EQ(inp32_(0x378), 0);
    ASSERT_EQ(FileBytes(registers), std::vector<unsigned char>(131072, 0));

    out32_(0x378, static_cast<short>(0xFF81));
    // Address 0xFFFF, negative as a short, reaches the last register at bytes 131070 and 131071,
    // so addresses are taken unsigned.
    out32_(static_cast<short>(0xFFFF), 0x1234);
    const auto bytes = FileBytes(registers);
    // 0x378 * 2 = 0x6F0; unlike the real library, the whole word 0xFF81 is kept.
    EXPECT_EQ(bytes[0x6F0], 0x81);
    EXPECT_EQ(bytes[0x6F1], 0xFF);
    EXPECT_EQ(bytes[131070], 0x34);
    EXPECT_EQ(bytes[131071], 0x12);

    // The outside change is seen by the next read, and register 0x378 still holds 0xFF81.
    WriteRegister(registers, 0x3BC, 0xBEEF);  // another process presets a register
    EXPECT_EQ(static_cast<std::uint16_t>(inp32_(0x3BC)), 0xBEEF);
    EXPECT_EQ(static_cast<std::uint16_t>(inp32_(0x378)), 0xFF81);
}

// With LEXARO_SIMPORT unset the library has no register file: one line names the variable, and
// reads give 0.
TEST_F(PortAccessLibraryTest, SimulatedLibraryWithoutARegisterFileSaysSoOnce) {
    unsetenv("LEXARO_SIMPORT");
    Load(SimulatedLibraryFolder());

    ::testing::internal::CaptureStderr();
    out32_(0x378, 1);
    const short value = inp32_(0x378);
    const std::string said = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(value, 0);
    EXPECT_THAT(said, HasSubstr("LEXARO_SIMPORT"));
    EXPECT_STREQ(Text("PortAccessProblem"), "no register file (LEXARO_SIMPORT)");
    EXPECT_THAT(Text("PortAccessRemedy"), HasSubstr("Set LEXARO_SIMPORT"));
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

}  // namespace
}  // namespace lexaro::testing
