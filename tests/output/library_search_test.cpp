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
    // value is an LD_LIBRARY_PATH style list; relative says whether any entry would resolve
    // against the current directory: an empty entry, '.', or a name without a leading slash.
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

// Each test gets its own temporary folder; Folder names a path inside it that need not exist yet.
class LibrarySearchTest : public ::testing::Test {
  protected:
    fs::path Folder(const char* name) const { return temp_.Path() / name; }
    TempFolder temp_;
};

// The copy in the app folder wins although system_path is also on, and its exports resolve; a
// missing export returns false and its name appears in error.
TEST_F(LibrarySearchTest, TheProgramsFolderComesFirst) {
    InstallLibrary(SimulatedLibraryFolder(), "libinpout32.so", Folder("app"));
    std::string error;

    auto library = LoadLibrarySafely(
        "libinpout32.so",
        {.app_folder = Folder("app").string(), .installed_folder = {}, .system_path = true}, error);

    ASSERT_TRUE(library) << error;
    EXPECT_EQ(library->LoadedPath(), (Folder("app") / "libinpout32.so").string());
    EXPECT_TRUE(library->Symbol("Out32", error));
    EXPECT_FALSE(library->Symbol("NoSuchExport", error));
    EXPECT_NE(error.find("NoSuchExport"), std::string::npos) << error;
}

// The load fails and the error names the app folder, showing the search stopped there rather than
// going on to the system path.
TEST_F(LibrarySearchTest, AFileInTheProgramsFolderThatFailsToLoadIsNotReplacedBySearching) {
    fs::create_directories(Folder("app"));
    { std::ofstream(Folder("app") / "libinpout32.so") << "not a library"; }
    std::string error;

    EXPECT_FALSE(LoadLibrarySafely(
        "libinpout32.so",
        {.app_folder = Folder("app").string(), .installed_folder = {}, .system_path = true},
        error));
    EXPECT_NE(error.find(Folder("app").string()), std::string::npos) << error;
}

// The installed folder (lib/<multiarch>/lexaro/ of an install) is searched second: after the
// program's own folder, and only when it is absolute.
TEST_F(LibrarySearchTest, TheInstalledFolderComesAfterTheProgramsFolder) {
    // Each case builds a bin and lib/lexaro pair under its own folder; loaded_from names which
    // copy must load.
    struct Case {
        const char* name;
        bool in_app;
        bool in_installed;
        bool installed_absolute;
        const char* loaded_from;  // "app", "installed", or nullptr: not loaded
    };
    const Case cases[] = {
        {"only-installed", false, true, true, "installed"},
        {"both", true, true, true, "app"},
        {"only-app", true, false, true, "app"},
        {"installed-relative", false, true, false, nullptr},
        {"neither", false, false, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path app = Folder(c.name) / "bin";
        const fs::path installed = Folder(c.name) / "lib" / "lexaro";
        fs::create_directories(app);
        fs::create_directories(installed);
        if (c.in_app) InstallLibrary(SimulatedLibraryFolder(), "libinpout32.so", app);
        if (c.in_installed) InstallLibrary(SimulatedLibraryFolder(), "libinpout32.so", installed);
        // The case folder holds lib/lexaro, so a relative installed_folder taken from the current
        // directory would find the library; the installed-relative case shows it is not used.
        fs::current_path(Folder(c.name));  // a relative folder must not be taken from here
        const LibrarySearch search{
            .app_folder = app.string(),
            .installed_folder = c.installed_absolute ? installed.string() : "lib/lexaro",
            .system_path = false};
        std::string error;

        auto library = LoadLibrarySafely("libinpout32.so", search, error);
        // Restored before any assertion, since a failing ASSERT_TRUE returns from the test and
        // would leave the current directory inside the case folder.
        fs::current_path(temp_.Path());

        if (!c.loaded_from) {
            EXPECT_FALSE(library) << library->LoadedPath();
            continue;
        }
        ASSERT_TRUE(library) << error;
        const fs::path folder = std::string(c.loaded_from) == "app" ? app : installed;
        EXPECT_EQ(library->LoadedPath(), (folder / "libinpout32.so").string());
    }
}

// Runs the library probe (it loads libinpout32.so by the executable-first rule and prints where
// from; given a file name, where the program's file lookup finds it) from the given folder, with
// LD_LIBRARY_PATH set to library_path; returns its output.
std::string RunProbe(const fs::path& probe, const fs::path& cwd, const char* library_path,
                     const std::string& file = "") {
    // cd makes the probe start in cwd, and the LD_LIBRARY_PATH assignment applies only to that one
    // process; 2>&1 lets loader and probe errors reach the output.
    const std::string command = "cd '" + cwd.string() + "' && LD_LIBRARY_PATH='" + library_path +
                                "' '" + probe.string() + "' " + file + " 2>&1";
    std::string output;
    // If popen fails the output stays empty, which every caller's expectation rejects.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
        pclose(pipe);
    }
    return output;
}

// '.' names the current directory and ':/usr/lib' reaches it through its empty first entry, while
// an empty value is ignored by the loader; whichever library loads, the output must never name the
// project folder.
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

// The probe runs from a copy beside the library while its current directory is elsewhere and
// LD_LIBRARY_PATH is empty, so the library can only be found through the executable's own folder.
TEST_F(LibrarySearchTest, TheExecutablesFolderIsFoundWhereverTheProgramIsStarted) {
    InstallLibrary(SimulatedLibraryFolder(), "libinpout32.so", Folder("app"));
    fs::copy_file(LEXARO_TEST_LIBRARY_PROBE, Folder("app") / "probe");
    fs::create_directories(Folder("elsewhere"));

    const std::string output = RunProbe(Folder("app") / "probe", Folder("elsewhere"), "");

    EXPECT_EQ(output, "loaded " + (Folder("app") / "libinpout32.so").string() + "\n");
}

// A folder laid out as an install: the probe as bin/probe, the library folder and the data
// folder where the build's install rules put them, relative to bin/.
class InstalledLayoutTest : public LibrarySearchTest {
  protected:
    // Builds the tree each test needs; project is the working folder, where planted files must be
    // ignored.
    InstalledLayoutTest() {
        fs::create_directories(Bin());
        fs::create_directories(Libraries());
        fs::create_directories(Data());
        fs::create_directories(Documents());
        fs::create_directories(Folder("project"));
        fs::copy_file(LEXARO_TEST_LIBRARY_PROBE, Bin() / "probe");
    }
    fs::path Bin() const { return Folder("usr") / "bin"; }
    fs::path Libraries() const {
        // lexically_normal folds the '..' steps of the bin-relative setting, so the path matches
        // what the probe prints.
        return (Bin() / LEXARO_TEST_BIN_TO_LIBRARY_DIR).lexically_normal();
    }
    fs::path Data() const { return (Bin() / LEXARO_TEST_BIN_TO_DATA_DIR).lexically_normal(); }
    fs::path Documents() const { return (Bin() / LEXARO_TEST_BIN_TO_DOC_DIR).lexically_normal(); }
    // Runs the installed probe from the project folder with LD_LIBRARY_PATH empty; file, when
    // given, selects the file-lookup mode.
    std::string Probe(const char* file = "") const {
        return RunProbe(Bin() / "probe", Folder("project"), "", file);
    }
};

// A copy planted in the project folder is ignored in favour of the installed folder, and a copy
// put beside the executable then takes over.
TEST_F(InstalledLayoutTest, TheLibraryIsFoundInTheInstalledFolderAfterTheProgramsFolder) {
    InstallLibrary(SimulatedLibraryFolder(), "libinpout32.so", Libraries());
    InstallLibrary(SimulatedLibraryFolder(), "libinpout32.so", Folder("project"));
    EXPECT_EQ(Probe(), "loaded " + (Libraries() / "libinpout32.so").string() + "\n");

    InstallLibrary(SimulatedLibraryFolder(), "libinpout32.so", Bin());
    EXPECT_EQ(Probe(), "loaded " + (Bin() / "libinpout32.so").string() + "\n");
}

// Each step adds a copy in a place of higher precedence and expects the lookup to move to it:
// documents, then data, then beside the executable.
TEST_F(InstalledLayoutTest, ProgramFilesAreFoundBesideTheExecutableThenInTheDataThenTheDocuments) {
    std::ofstream(Folder("project") / "default.lxp") << "planted\n";
    EXPECT_EQ(Probe("default.lxp"), "not found\n");

    std::ofstream(Documents() / "default.lxp") << "documents\n";
    EXPECT_EQ(Probe("default.lxp"), "found " + (Documents() / "default.lxp").string() + "\n");

    // Only a regular file counts.
    fs::create_directories(Data() / "default.lxp");
    // A folder named default.lxp in the data folder is passed over, so the documents copy is still
    // found.
    EXPECT_EQ(Probe("default.lxp"), "found " + (Documents() / "default.lxp").string() + "\n");
    fs::remove(Data() / "default.lxp");

    std::ofstream(Data() / "default.lxp") << "installed\n";
    EXPECT_EQ(Probe("default.lxp"), "found " + (Data() / "default.lxp").string() + "\n");

    std::ofstream(Bin() / "default.lxp") << "beside\n";
    EXPECT_EQ(Probe("default.lxp"), "found " + (Bin() / "default.lxp").string() + "\n");
}

// From temp_, the relative app folder would resolve to the real copy; it is skipped, and with the
// system path off nothing loads.
TEST_F(LibrarySearchTest, ARelativeProgramFolderIsSkipped) {
    InstallLibrary(SimulatedLibraryFolder(), "libinpout32.so", Folder("app"));
    const fs::path previous = fs::current_path();
    fs::current_path(temp_.Path());
    std::string error;

    auto library = LoadLibrarySafely(
        "libinpout32.so", {.app_folder = "app", .installed_folder = {}, .system_path = false},
        error);
    fs::current_path(previous);

    EXPECT_FALSE(library);
}

// The first argument says whether the process is 32-bit; x86_64 and aarch64 count as 64-bit
// kernels, i686 and armv7l do not.
TEST(PortLibraryChoice, TheX64LibraryOnlyForA32BitProcessOnA64BitKernel) {
    EXPECT_FALSE(IsWow64(false, "x86_64"));
    EXPECT_TRUE(IsWow64(true, "x86_64"));
    EXPECT_TRUE(IsWow64(true, "aarch64"));
    EXPECT_FALSE(IsWow64(true, "i686"));
    EXPECT_FALSE(IsWow64(true, "armv7l"));
    EXPECT_EQ(PortLibraryName(false), "libinpout32.so");
    EXPECT_EQ(PortLibraryName(true), "libinpoutx64.so");
    // Only a 64-bit build can be sure of the answer; a 32-bit build may run on either kernel.
    if (sizeof(void*) == 8) {
        EXPECT_FALSE(RunningOnWow64());
    }
}

// The box after a failed load names the file looked for and the places searched, in order.
TEST(PortLibraryChoice, TheLoadErrorNamesTheLibraryAndWhereItWasLookedFor) {
    const std::string tail = "). This Application won't be able to access the parallel port";
    // Fields in order app_folder, installed_folder, system_path; where lists only the folders
    // actually searched, so a relative installed folder is dropped and nothing at all reads as no
    // folder.
    const struct {
        LibrarySearch search;
        std::string where;
    } cases[] = {
        {{"/opt/lexaro/bin", "/opt/lexaro/lib/lexaro", true},
         "/opt/lexaro/bin, /opt/lexaro/lib/lexaro and the system's library path"},
        {{"/opt/lexaro/bin", "", true}, "/opt/lexaro/bin and the system's library path"},
        {{"/opt/lexaro/bin", "relative", false}, "/opt/lexaro/bin"},
        {{"", "", false}, "no folder"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PortLibraryErrorText("libinpout32.so", c.search),
                  "Could not load libinpout32.so (looked for in " + c.where + tail);
    }
}

}  // namespace
}  // namespace lexaro::testing
