// Load and save of a project file of 1,000,000 entries (about 55 MB), beside the time it takes
// merely to read the same file's lines, and the peak memory of the load.
//
//   bench_project [ENTRIES]

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/notifier.h"
#include "project/project_file.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRepeats = 3;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// CPU time of the calling thread: on a shared machine it shows the cost apart from waiting.
double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Wall and CPU time of one call.
struct Timing {
    double wall = 0;
    double cpu = 0;
};
template <typename F>
Timing Time(F&& f) {
    const auto start = Clock::now();
    const double cpu_start = ThreadCpuSeconds();
    f();
    return {Seconds(start), ThreadCpuSeconds() - cpu_start};
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A value of /proc/self/status in MB ("VmRSS", "VmHWM").
double StatusMb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::strtod(line.c_str() + prefix.size(), nullptr) / 1024.0;
    return -1;
}

// Lets VmHWM start again from the present resident size.
bool ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear.flush());
}

// A program as users write them, in no particular order: offsets, times of day and dates,
// some repeating.
void WriteBenchFile(const std::string& path, int entries) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> offset(-86400, 0), time_of_day(0.0001, 1),
        date(45000, 47000), interval(0.5, 3600);
    std::fputs("Port = 378\r\nlooping = 1\r\n", file);
    for (int i = 0; i < entries; ++i) {
        const int kind = static_cast<int>(random() % 3);
        const double start = kind == 0   ? offset(random)
                             : kind == 1 ? time_of_day(random)
                                         : date(random);
        const double every = random() % 4 == 0 ? interval(random) : 0;
        std::fprintf(file, "StateChange = %.9f %.9f %X %d\r\n", start, every,
                     static_cast<unsigned>(random()), static_cast<int>(random() % 10));
    }
    std::fclose(file);
}

// The baseline: the file's lines read with the standard library, nothing else done with them.
void ReadLines(const std::string& path, long& lines) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    lines = 0;
    while (std::getline(in, line)) ++lines;
}

// A second baseline for the save: the file's bytes written and flushed to disk in one go.
Timing WriteBytes(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Time([&] {
        const int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
            fsync(fd) != 0)
            std::perror(to.c_str());
        close(fd);
    });
}

}  // namespace

void Print(const char* what, const std::vector<Timing>& runs, const char* target = "") {
    std::vector<double> wall, cpu;
    for (const Timing& t : runs) wall.push_back(t.wall), cpu.push_back(t.cpu);
    std::printf("  %-40s %7.3f s  (cpu %.3f s)  %s\n", what, Median(wall), Median(cpu), target);
}

int main(int argc, char** argv) {
    using namespace lexaro;
    const int entries = argc > 1 ? std::atoi(argv[1]) : 1000000;

    std::string folder_pattern =
        (std::filesystem::temp_directory_path() / "lexaro-bench-XXXXXX").string();
    if (!mkdtemp(folder_pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path folder = folder_pattern;
    const std::string source = (folder / "generated.lxp").string();
    const std::string saved = (folder / "saved.lxp").string();
    WriteBenchFile(source, entries);
    const double megabytes = static_cast<double>(std::filesystem::file_size(source)) / 1e6;

    std::vector<Timing> read_lines, load, load_sorted, clear, save, write_bytes;
    long lines = 0;
    double peak_mb = -1, before_mb = -1;
    int loaded_entries = 0;
    bool ok = true;
    {
        TlxProgram program;
        for (int i = 0; i < kRepeats; ++i) {
            read_lines.push_back(Time([&] { ReadLines(source, lines); }));

            program.Clear();
            const bool peak_known = i == 0 && ResetPeak();
            if (peak_known) before_mb = StatusMb("VmRSS");
            load.push_back(
                Time([&] { ok &= LoadProject(program, source) == LoadResult::lrLoaded; }));
            if (peak_known) peak_mb = StatusMb("VmHWM");
            loaded_entries = program.EntryCount();

            save.push_back(Time([&] { ok &= SaveProject(program, saved, 0x378); }));
            write_bytes.push_back(WriteBytes(saved, (folder / "bytes.lxp").string()));

            // Replacing a loaded program first releases its entries; timed apart.
            clear.push_back(Time([&] { program.Clear(); }));
            // A file as the window saves it is already in sorted order.
            load_sorted.push_back(
                Time([&] { ok &= LoadProject(program, saved) == LoadResult::lrLoaded; }));
        }
    }
    std::filesystem::remove_all(folder);
    if (!ok) return 1;

    std::printf("bench_project: %d entries (%d loaded), %.1f MB, %ld lines; median of %d runs\n",
                entries, loaded_entries, megabytes, lines, kRepeats);
    Print("baseline: read the lines (getline)", read_lines);
    Print("LoadProject, generated (unsorted) file", load, "target < 1 s");
    Print("LoadProject, saved (sorted) file", load_sorted);
    Print("Clear of the loaded program", clear);
    Print("baseline: write the bytes and fsync", write_bytes);
    Print("SaveProject (temp file, fsync, rename)", save, "target < 1 s");
    if (peak_mb >= 0)
        std::printf("  %-40s %7.1f MB  target < 200 MB (resident before the load %.1f MB)\n",
                    "peak resident memory during the load", peak_mb, before_mb);
    else
        std::printf("  peak resident memory: not measurable here (no /proc/self/clear_refs)\n");
    return 0;
}
