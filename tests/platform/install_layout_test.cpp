// The installed folders, found relative to the executable's folder.

#include "platform/install_layout.h"

#include <gtest/gtest.h>

namespace lexaro {
namespace {

TEST(FolderBeside, ResolvesTheRelativePathAgainstAnAbsoluteExecutableFolder) {
    struct Case {
        const char* exe_folder;
        const char* relative;
        const char* folder;
    };
    // An executable folder with or without a trailing slash gives the same result, and every
    // result ends in a slash; a relative or empty executable folder gives an empty string.
    const Case cases[] = {
        {"/usr/bin/", "../lib/x86_64-linux-gnu/lexaro", "/usr/lib/x86_64-linux-gnu/lexaro/"},
        {"/usr/bin/", "../share/lexaro", "/usr/share/lexaro/"},
        {"/opt/lexaro/bin", "../share/lexaro/", "/opt/lexaro/share/lexaro/"},
        {"/stage/usr/bin/", "../lib/lexaro", "/stage/usr/lib/lexaro/"},
        // Never a folder relative to the current directory.
        {"bin/", "../share/lexaro", ""},
        {"", "../share/lexaro", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FolderBeside(c.exe_folder, c.relative), c.folder)
            << c.exe_folder << " + " << c.relative;
    }
}

// Both folders depend on where this test binary lies, so only their shape is checked: absolute,
// and ending in the installed folder names.
TEST(FolderBeside, TheInstalledFoldersLieBesideThisExecutable) {
    const std::string library = InstalledLibraryFolder();
    const std::string data = InstalledDataFolder();
    EXPECT_TRUE(library.starts_with('/') && library.ends_with("/lexaro/")) << library;
    EXPECT_TRUE(data.starts_with('/') && data.ends_with("/share/lexaro/")) << data;
}

}  // namespace
}  // namespace lexaro
