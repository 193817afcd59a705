/*
 * Finds and loads the port-access library and wraps its entry points. IsWow64 and PortLibraryName
 * choose the file name. LoadPortLibrary takes the two required and two optional exports and primes
 * the port's registers. ReleasePortLibrary clears every pointer before unloading, and
 * PortLibraryErrorText lists the search places for the error box.
 */
#include "output/parallel_port.h"

#include <sys/utsname.h>

#include <vector>

namespace lexaro {

bool IsWow64(bool process_is_32_bit, std::string_view kernel_machine) {
    if (!process_is_32_bit) return false;
    // A prefix match: "x86_64" or "aarch64" counts as 64-bit, while "i686" or "armv7l" does not.
    for (std::string_view wide : {"x86_64", "aarch64", "ppc64", "s390x", "riscv64", "mips64"}) {
        if (kernel_machine.starts_with(wide)) return true;
    }
    return false;
}

bool RunningOnWow64() {
    utsname name{};
    if (uname(&name) != 0) return false;
    // A 4-byte pointer marks a 32-bit process, and a failing uname counts as no WOW64.
    return IsWow64(sizeof(void*) == 4, name.machine);
}

std::string PortLibraryName(bool wow64) {
    return wow64 ? "libinpoutx64.so" : "libinpout32.so";
}

std::string PortLibraryErrorText(const std::string& file_name, const LibrarySearch& search) {
    std::vector<std::string> places;
    // Only absolute folders are listed; an empty or relative one is left out of the text.
    for (const std::string* folder : {&search.app_folder, &search.installed_folder})
        if (folder->starts_with('/')) places.push_back(*folder);
    if (search.system_path) places.emplace_back("the system's library path");
    std::string where;
    for (std::size_t i = 0; i < places.size(); ++i) {
        // Joins the places as "A", "A and B", or "A, B and C".
        if (i > 0) where += i + 1 == places.size() ? " and " : ", ";
        where += places[i];
    }
    if (where.empty()) where = "no folder";
    return "Could not load " + file_name + " (looked for in " + where +
           "). This Application won't be able to access the parallel port";
}

ParallelPort::ParallelPort(LibrarySearch search) : search_(std::move(search)) {}

ParallelPort::~ParallelPort() {
    ReleasePortLibrary();
}

bool ParallelPort::LoadPortLibrary(std::int16_t port,
                                   const std::function<void(RelayWord)>& set_relay_state) {
    // Cleared first so that LastError is empty after a load that succeeds.
    last_error_.clear();
    auto library = LoadLibrarySafely(PortLibraryName(RunningOnWow64()), search_, last_error_);
    if (!library) return false;
    auto inp32 = reinterpret_cast<Inp32Function>(library->Symbol("Inp32", last_error_));
    auto out32 = reinterpret_cast<Out32Function>(library->Symbol("Out32", last_error_));
    // Returning here drops the local library before any member is set, so Loaded stays false.
    if (!inp32 || !out32) return false;  // the library is freed on the way out

    std::string absent;  // the two optional exports may be missing
    // Lookup errors of the optional exports go to absent, so they never reach LastError.
    access_problem_ = reinterpret_cast<TextFunction>(library->Symbol("PortAccessProblem", absent));
    access_remedy_ = reinterpret_cast<TextFunction>(library->Symbol("PortAccessRemedy", absent));
    // Stored before the register writes and the callback, so Loaded and Out32 already hold while
    // set_relay_state runs.
    PortLibrary = std::move(library);
    Inp32_ = inp32;
    Out32_ = out32;

    // Status and control register to 0; the addresses wrap in 16 bits.
    Out32_(static_cast<short>(port + 1), 0);
    Out32_(static_cast<short>(port + 2), 0);
    const auto value = static_cast<RelayWord>(Inp32_(port));
    set_relay_state(value);
    return true;
}

std::optional<PortProblem> ParallelPort::AccessProblem(const std::string& name) const {
    if (!PortLibrary || !access_problem_) return std::nullopt;
    const char* problem = access_problem_();
    // No problem text means the library reports none; a missing remedy becomes the empty string.
    if (!problem) return std::nullopt;
    const char* remedy = access_remedy_ ? access_remedy_() : nullptr;
    return MakePortProblem(name, problem, remedy ? remedy : "");
}

std::string ParallelPort::LoadFailureText() const {
    return PortLibraryErrorText(PortLibraryName(RunningOnWow64()), search_);
}

void ParallelPort::ReleasePortLibrary() {
    // The pointers are cleared before the library is freed, so none outlives the code it points
    // into.
    Inp32_ = nullptr;
    Out32_ = nullptr;
    access_problem_ = nullptr;
    access_remedy_ = nullptr;
    PortLibrary.reset();
}

}  // namespace lexaro
