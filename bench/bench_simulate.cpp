// Dry-run figures, each beside a baseline measured in the same run:
//   simulate  'lexaro-cli simulate' of a year of a program repeating every minute (525,600
//             firings, printed to /dev/null), beside the bare virtual-time scheduler loop
//             (TlxProgram and its timer on the simulated machine, OnStep only counting)
//   plot      'lexaro-cli plot' of 100,000 firings to SVG and to PNG, beside 'lexaro-cli
//             simulate' of the same firings
//   catch-up  the catch-up of a program toggling every millisecond since 1900-01-01 (about
//             4 x 10^12 firings by now), beside the catch-up of two daily times of day
//   conflicts 'lexaro-cli simulate' of 1,000 to 8,000 rows all firing at one instant with
//             conflicting actions (target: 8,000 rows under 1 s and 100 MB), beside the same
//             rows firing a second apart
//   plot-memory  the peak memory of 'lexaro-cli plot' of a day of 10 ms repeats (8,640,000
//             firings; target under 50 MB), beside a plot of a day of 1-minute repeats
// Usage: bench_simulate [simulate|plot|catch-up|conflicts|plot-memory]... (default: all). Each
// figure is the best of three; memory is the command's peak resident size.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "scheduling/tTProg.h"
#include "simulation/catch_up.h"
#include "simulation/local_time_text.h"
#include "simulation/simulated_machine.h"

using namespace lexaro;
using SteadyClock = std::chrono::steady_clock;

extern char** environ;

namespace {

constexpr int kRounds = 3;
constexpr char kFrom[] = "2026-01-01T00:00";

struct Cost {
    double wall = 1e300;  // seconds
    double cpu = 1e300;   // user + system seconds, of this process or of lexaro-cli
    double peak_mb = 0;   // lexaro-cli's peak resident size
};

double last_peak_mb = 0;  // of the last lexaro-cli run

double CpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// The best of three, by wall time and by CPU time apart: on a machine shared with others the
// wall time also counts the waits for a core.
Cost BestOf(const std::function<void()>& run) {
    Cost best;
    for (int i = 0; i < kRounds; ++i) {
        const auto start = SteadyClock::now();
        const double cpu_start = CpuSeconds(RUSAGE_SELF) + CpuSeconds(RUSAGE_CHILDREN);
        run();
        const double cpu = CpuSeconds(RUSAGE_SELF) + CpuSeconds(RUSAGE_CHILDREN) - cpu_start;
        best.wall =
            std::min(best.wall, std::chrono::duration<double>(SteadyClock::now() - start).count());
        best.cpu = std::min(best.cpu, cpu);
        best.peak_mb = std::max(best.peak_mb, last_peak_mb);
    }
    return best;
}

void PrintCost(const char* name, const Cost& cost, const Cost* baseline = nullptr) {
    std::printf("  %-44s wall %7.3f s  cpu %7.3f s", name, cost.wall, cost.cpu);
    if (baseline)
        std::printf("   %.2fx / %.2fx the baseline", cost.wall / baseline->wall,
                    cost.cpu / baseline->cpu);
    if (cost.peak_mb > 0) std::printf("  peak %6.1f MB", cost.peak_mb);
    std::printf("\n");
}

// Runs lexaro-cli with its standard output going to /dev/null.
void RunCli(const std::vector<std::string>& args) {
    std::vector<std::string> strings{LEXARO_CLI_PATH};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::perror("posix_spawn");
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    last_peak_mb = static_cast<double>(usage.ru_maxrss) / 1024;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "lexaro-cli %s failed\n", args[0].c_str());
        std::exit(1);
    }
}

std::string WriteProgram(const char* name, const std::vector<std::string>& entries) {
    const std::string path = std::string("/tmp/lexaro-bench-") + name + ".lxp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fprintf(f, "looping = 0\n");
    for (const std::string& entry : entries) std::fprintf(f, "StateChange = %s\n", entry.c_str());
    std::fclose(f);
    return path;
}

std::string WriteProgram(const char* name, const char* entry) {
    return WriteProgram(name, std::vector<std::string>{entry});
}

// The scheduler's own loop on virtual time: 525,600 firings of one entry repeating every minute.
Cost BareLoop(int firings) {
    return BestOf([firings] {
        SimulatedMachine machine(*ParseLocalDateTime(kFrom));
        TlxProgram program(machine);
        ProgramEntry& e = program.Append();
        e.Start = 0;
        e.Interval = 60;
        e.Iterations = firings - 1;
        e.Pattern = PatternToggleAll;
        int count = 0;
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        program.SetOnStep([&count](PatternWord) { ++count; });
        program.SetOnFinished([&](TlxProgram&) {
            std::lock_guard lock(mutex);
            finished = true;
            done.notify_all();
        });
        program.StartRun();
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return finished; });
        lock.unlock();
        program.StopRun();
        if (count != firings) std::fprintf(stderr, "bare loop: %d firings\n", count);
    });
}

void BenchSimulate() {
    constexpr int kYear = 525600;
    const std::string file = WriteProgram("minutes", "0 60 FFFF0001 0");
    const Cost bare = BareLoop(kYear);
    const Cost command = BestOf([&] {
        RunCli({"simulate", file, "--from", kFrom, "--for", "365d"});
    });
    std::printf("simulate, a year of a program repeating every minute (%d firings):\n", kYear);
    PrintCost("bare virtual-time scheduler loop (baseline)", bare);
    PrintCost("lexaro-cli simulate > /dev/null", command, &bare);
}

void BenchPlot() {
    constexpr int kFirings = 100000;
    const std::string file = WriteProgram("seconds", "0 1 FFFF0001 99999");
    const Cost simulate = BestOf([&] { RunCli({"simulate", file, "--from", kFrom}); });
    const Cost svg = BestOf([&] {
        RunCli({"plot", file, "--from", kFrom, "-o", "/tmp/lexaro-bench.svg"});
    });
    const Cost png = BestOf([&] {
        RunCli({"plot", file, "--from", kFrom, "-o", "/tmp/lexaro-bench.png"});
    });
    std::printf("plot of %d firings (one entry repeating every second):\n", kFirings);
    PrintCost("lexaro-cli simulate > /dev/null (baseline)", simulate);
    PrintCost("lexaro-cli plot -o OUT.svg", svg, &simulate);
    PrintCost("lexaro-cli plot -o OUT.png", png, &simulate);
}

void BenchCatchUp() {
    const DateTime now = *ParseLocalDateTime("2026-12-24T20:00");
    const ProgramValues daily{{{18.5 / 24, 0, 0, 0xFFFE0001}, {23.0 / 24, 0, 0, 0xFFFE0000}}};
    const ProgramValues every_ms{{{2, 0.001, 0, PatternToggleAll}}};
    RelayWord relays = 0;
    const Cost baseline = BestOf([&] { relays ^= CatchUp(daily, now, 0)->relays; });
    const Cost cost = BestOf([&] { relays ^= CatchUp(every_ms, now, 0)->relays; });
    std::printf("catch-up at 2026-12-24 20:00 (relays %X):\n", relays);
    std::printf("  %-44s wall %8.3f ms  cpu %8.3f ms\n", "two daily times of day (baseline)",
                baseline.wall * 1e3, baseline.cpu * 1e3);
    std::printf("  %-44s wall %8.3f ms  cpu %8.3f ms   %.2fx the baseline\n",
                "a toggle every millisecond since 1900", cost.wall * 1e3, cost.cpu * 1e3,
                cost.wall / baseline.wall);
    std::printf("  target: under 100 ms: %s\n", cost.wall < 0.1 ? "met" : "MISSED");
}

// rows entries switching all relays on and off by turns, all at 1 s or each at a second of
// its own.
std::string ConflictProgram(int rows, bool together) {
    std::vector<std::string> entries;
    for (int i = 0; i < rows; ++i)
        entries.push_back("-" + std::to_string(together ? 1 : i + 1) + " 0 " +
                          (i % 2 ? "FF0000FF" : "FFFF00FF") + " 0");
    return WriteProgram(together ? "together" : "apart", entries);
}

void BenchConflicts() {
    std::printf("simulate of rows firing at one instant with conflicting actions:\n");
    for (const int rows : {1000, 4000, 8000}) {
        const std::string apart = ConflictProgram(rows, false);
        const Cost baseline = BestOf([&] { RunCli({"simulate", apart, "--from", kFrom}); });
        const std::string together = ConflictProgram(rows, true);
        const Cost command = BestOf([&] { RunCli({"simulate", together, "--from", kFrom}); });
        const std::string name = std::to_string(rows) + " rows";
        PrintCost((name + " a second apart (baseline)").c_str(), baseline);
        PrintCost((name + " at one instant").c_str(), command, &baseline);
    }
}

void BenchPlotMemory() {
    const std::string minutes = WriteProgram("day-minutes", "0 60 FFFF0001 0");
    const std::string fast = WriteProgram("day-10ms", "0 0.01 FFFF0001 0");
    const Cost baseline = BestOf([&] {
        RunCli({"plot", minutes, "--from", kFrom, "--for", "1d", "-o", "/tmp/lexaro-bench.svg"});
    });
    const Cost command = BestOf([&] {
        RunCli({"plot", fast, "--from", kFrom, "--for", "1d", "-o", "/tmp/lexaro-bench.svg"});
    });
    std::printf("plot of a day of repeats:\n");
    PrintCost("every minute, 1,440 firings (baseline)", baseline);
    PrintCost("every 10 ms, 8,640,000 firings", command, &baseline);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> which(argv + 1, argv + argc);
    const auto wanted = [&](const char* name) {
        return which.empty() || std::find(which.begin(), which.end(), name) != which.end();
    };
    if (wanted("simulate")) BenchSimulate();
    if (wanted("plot")) BenchPlot();
    if (wanted("catch-up")) BenchCatchUp();
    if (wanted("conflicts")) BenchConflicts();
    if (wanted("plot-memory")) BenchPlotMemory();
    return 0;
}
