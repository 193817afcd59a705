#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "output/port_texts.h"
#include "platform/dynamic_library.h"
#include "platform/library_search.h"
#include "scheduling/pattern.h"

namespace lexaro {

// The port-access library's two exports, with C linkage and 16-bit arguments.
using Inp32Function = short (*)(short port_address);
using Out32Function = void (*)(short port_address, short value);

// The error box of a failed load: its caption, and its text, which names the library file that
// was looked for and the places the search went through, in their order.
inline constexpr char kPortLibraryErrorCaption[] = "Error";
std::string PortLibraryErrorText(const std::string& file_name, const LibrarySearch& search);

// True when a 32-bit build runs on a 64-bit kernel.
bool RunningOnWow64();
// The rule behind it: a 32-bit process, and a kernel whose machine name (uname) is a 64-bit one.
bool IsWow64(bool process_is_32_bit, std::string_view kernel_machine);
// "libinpoutx64.so" under WOW64, else "libinpout32.so".
std::string PortLibraryName(bool wow64);

// The parallel port output: the port-access library with its entry points Inp32 and Out32,
// loaded at run time. Not thread-safe by itself: RelayOutput uses it under its lock.
class ParallelPort {
  public:
    explicit ParallelPort(LibrarySearch search = ExecutableFirstSearch());
    ~ParallelPort();
    ParallelPort(const ParallelPort&) = delete;
    ParallelPort& operator=(const ParallelPort&) = delete;

    // PortLibrary is loaded; Inp32 and Out32 are available exactly then.
    bool Loaded() const { return PortLibrary != nullptr; }
    Inp32Function Inp32() const { return Inp32_; }
    Out32Function Out32() const { return Out32_; }

    // Loads the library and takes its two exports, writes 0 to the status and control
    // registers at port + 1 and port + 2, and hands the data register's value to
    // set_relay_state. On failure returns false and the library stays unloaded; LastError says
    // why, and the caller shows the error box (LoadFailureText) once it holds no
    // lock, so a modal box cannot hold up the timer thread.
    bool LoadPortLibrary(std::int16_t port, const std::function<void(RelayWord)>& set_relay_state);
    // Frees the library; Inp32 and Out32 are none afterwards.
    void ReleasePortLibrary();

    // Loaded, but the library cannot reach the port (it says why, where it can): the label
    // and remedy for the port named name. None when it can, or does not tell.
    std::optional<PortProblem> AccessProblem(const std::string& name) const;

    // The loader's reason when the last load failed; empty after a load that succeeded.
    const std::string& LastError() const { return last_error_; }
    // The error box's text for a failed load: the library this process looks for, and where.
    std::string LoadFailureText() const;

  private:
    LibrarySearch search_;
    std::unique_ptr<DynamicLibrary> PortLibrary;
    Inp32Function Inp32_ = nullptr;
    Out32Function Out32_ = nullptr;
    // The library's optional exports PortAccessProblem and PortAccessRemedy.
    using TextFunction = const char* (*)();
    TextFunction access_problem_ = nullptr;
    TextFunction access_remedy_ = nullptr;
    std::string last_error_;
};

}  // namespace lexaro
