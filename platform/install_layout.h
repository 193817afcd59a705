#pragma once

#include <string>

namespace lexaro {

// Where an installed Lexaro keeps what it looks up at run time, found relative to the folder of
// its executable, so a package installed under any prefix finds its own files. Each folder is
// absolute and ends with "/"; empty when the executable's folder cannot be read.

// The port-access libraries: <bindir>/../lib/<multiarch>/lexaro/ (off the system's library path).
std::string InstalledLibraryFolder();
// Files the program reads (default.lxp, the help documents): <bindir>/../share/lexaro/.
std::string InstalledDataFolder();

// The folder that follows from an executable folder and a path relative to it ("../share/lexaro"),
// with "." and ".." resolved; empty when exe_folder is not absolute.
std::string FolderBeside(const std::string& exe_folder, const std::string& relative);

// The path of a file the program looks up in its own folder: the executable's folder first, then
// the installed data folder (<bindir>/../share/lexaro/), then the installed document folder
// (<bindir>/../share/doc/lexaro/). Never the current directory. Empty when it is in none, or
// when only something other than a regular file has that name.
std::string FindProgramFile(const std::string& name);
// The same for an executable in exe_folder, which must be absolute.
std::string FindProgramFileBeside(const std::string& exe_folder, const std::string& name);

}  // namespace lexaro
