// Where the port-access library is looked for, and which one is chosen.

#include "platform/library_search.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "output/parallel_port.h"
#include "output_test_support.h"

namespace lexaro::testing {
namespace {
namespace fs = std::filesystem;

// An empty value is ignored by the loader; an empty entry in a list means the current directory.
TEST(SearchPath, EmptyAndRelativeEntriesLeadIntoTheCurrentDirectory) {
    struct Case {
        const char* value;
        bool relative;
    };
    const Case cases[] = {
        {"/usr/lib", false},
        {"/opt/a:/opt/b", false},
        {"/opt/a;/opt/b", false},
        {"", false},
        {":", true},
        {"/opt/a:", true},
        {":/opt/a", true},
        {"/opt/a::/opt/b", true},
        {".", true},
        {"lib", true},
        {"/opt/a:./lib", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SearchPathHasRelativeEntry(c.value), c.relative) << '"' << c.value << '"';
    }
}

class LibrarySearchTest : public ::testing::Test {
  protected:
    fs::path Folder(const char* name) const { return temp_.Path() / name; }
    TempFolder temp_;
};

TEST_F(LibrarySearchTest, TheProgramsFolderComesFirst) {
    InstallLibrary(SimulatedLibraryFolder(), "libinpout32.so", Folder("app"));
    std::string error;

    auto library = LoadLibrarySafely("libinpout32.so", {Folder("app").string(), true}, error);

    ASSERT_TRUE(library) << error;
    EXPECT_EQ(library->LoadedPath(), (Folder("app") / "libinpout32.so").string());
    EXPECT_TRUE(library->Symbol("Out32", error));
    EXPECT_FALSE(library->Symbol("NoSuchExport", error));
    EXPECT_NE(error.find("NoSuchExport"), std::string::npos) << error;
}

TEST_F(LibrarySearchTest, AFileInTheProgramsFolderThatFailsToLoadIsNotReplacedBySearching) {
    fs::create_directories(Folder("app"));
    { std::ofstream(Folder("app") / "libinpout32.so") << "not a library"; }
    std::string error;

    EXPECT_FALSE(LoadLibrarySafely("libinpout32.so", {Folder("app").string(), true}, error));
    EXPECT_NE(error.find(Folder("app").string()), std::string::npos) << error;
}

// Runs the library probe (it loads libinpout32.so by the executable-first rule and prints where
// from) from the given folder, with LD_LIBRARY_PATH set to library_path; returns its output.
std::string RunProbe(const fs::path& probe, const fs::path& cwd, const char* library_path) {
    const std::string command = "cd '" + cwd.string() + "' && LD_LIBRARY_PATH='" + library_path +
                                "' '" + probe.string() + "' 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
        pclose(pipe);
    }
    return output;
}

TEST_F(LibrarySearchTest, ALibraryPlantedInTheCurrentDirectoryIsNeverLoaded) {
    InstallLibrary(SimulatedLibraryFolder(), "libinpout32.so", Folder("project"));
    for (const char* library_path : {"", ".", ":/usr/lib"}) {
        const std::string output =
            RunProbe(LEXARO_TEST_LIBRARY_PROBE, Folder("project"), library_path);
        SCOPED_TRACE(std::string("LD_LIBRARY_PATH=") + library_path + ": " + output);
        // A port-access library installed on this machine may be found; the planted one never.
        EXPECT_TRUE(output.starts_with("not loaded") || output.starts_with("loaded /"));
        EXPECT_EQ(output.find(Folder("project").string()), std::string::npos);
    }
}

TEST_F(LibrarySearchTest, TheExecutablesFolderIsFoundWhereverTheProgramIsStarted) {
    InstallLibrary(SimulatedLibraryFolder(), "libinpout32.so", Folder("app"));
    fs::copy_file(LEXARO_TEST_LIBRARY_PROBE, Folder("app") / "probe");
    fs::create_directories(Folder("elsewhere"));

    const std::string output = RunProbe(Folder("app") / "probe", Folder("elsewhere"), "");

    EXPECT_EQ(output, "loaded " + (Folder("app") / "libinpout32.so").string() + "\n");
}

TEST_F(LibrarySearchTest, ARelativeProgramFolderIsSkipped) {
    InstallLibrary(SimulatedLibraryFolder(), "libinpout32.so", Folder("app"));
    const fs::path previous = fs::current_path();
    fs::current_path(temp_.Path());
    std::string error;

    auto library = LoadLibrarySafely("libinpout32.so", {"app", false}, error);
    fs::current_path(previous);

    EXPECT_FALSE(library);
}

TEST(PortLibraryChoice, TheX64LibraryOnlyForA32BitProcessOnA64BitKernel) {
    EXPECT_FALSE(IsWow64(false, "x86_64"));
    EXPECT_TRUE(IsWow64(true, "x86_64"));
    EXPECT_TRUE(IsWow64(true, "aarch64"));
    EXPECT_FALSE(IsWow64(true, "i686"));
    EXPECT_FALSE(IsWow64(true, "armv7l"));
    EXPECT_EQ(PortLibraryName(false), "libinpout32.so");
    EXPECT_EQ(PortLibraryName(true), "libinpoutx64.so");
    if (sizeof(void*) == 8) {
        EXPECT_FALSE(RunningOnWow64());
    }
}

}  // namespace
}  // namespace lexaro::testing
