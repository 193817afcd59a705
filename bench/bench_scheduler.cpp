// Scheduler figures, each beside a baseline measured in the same run:
//   accuracy  lateness of OnStep for entries 10 ms apart, beside a bare timerfd loop at the
//             timer thread's priority and timer slack (the machine's floor) and a naive
//             condition_variable::wait_until loop, the three taking turns within the run
//   idle      CPU used while the next entry is far away
//   scale     StartRun of a 1,000,000-entry program, beside sorting the same fire times
//   burst     entries due at the same instant, from the first firing to the last
//   load      lateness of entries 10 ms apart while stress-ng keeps every core busy, with the
//             timer thread in the normal class and in the real-time class, beside cyclictest
//             (rt-tests) at the same priority and interval under the same load (the floor)
// Usage: bench_scheduler [accuracy|idle|scale|burst|load]... (default: all but load, which
//        needs stress-ng and cyclictest: ./dev.sh deps)
//        options: --entries N (accuracy and load, default 1000), --idle-seconds S (default 30)
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/lateness_stats.h"
#include "platform/memory_lock.h"
#include "platform/thread_tuning.h"
#include "scheduling/tTProg.h"
#include "tests/support/without_realtime_rights.h"

extern char** environ;

using namespace lexaro;
using SteadyClock = std::chrono::steady_clock;

namespace {

using bench::Stats;
using bench::Summarise;

void PrintStats(const char* name, const Stats& s) {
    std::printf("  %-34s p50 %8.1f us   p99 %8.1f us   max %8.1f us\n", name, s.p50, s.p99, s.max);
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double SecondsSince(SteadyClock::time_point t) {
    return std::chrono::duration<double>(SteadyClock::now() - t).count();
}

constexpr double kStepSeconds = 0.010;
const Nanoseconds kStep = NanosecondsFromSeconds(kStepSeconds);

double Microseconds(Nanoseconds ns) {
    return SecondsFromNanoseconds(ns) * 1e6;
}

Nanoseconds Now() {
    return SystemLocalClock().Elapsed();
}

// The program: entry i at offset (i + 1) * 10 ms; lateness measured in OnStep.
// The timer thread's class as its first firing found it: the policy and the nice level.
struct ThreadClass {
    int policy = -1;
    int nice = 0;
};

std::vector<double> ProgramLateness(int entries, ThreadClass* seen = nullptr) {
    TlxProgram program;
    std::vector<double> lateness;
    lateness.reserve(static_cast<size_t>(entries));
    std::atomic<bool> finished{false};
    program.SetOnStep([&](PatternWord id) {
        const Nanoseconds now = Now();
        if (seen && id == 0) {
            seen->policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
            seen->nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
        }
        const Nanoseconds due = program.RunStartElapsed() + (id + 1) * kStep;
        lateness.push_back(Microseconds(now - due));
    });
    program.SetOnFinished([&](TlxProgram&) { finished = true; });
    for (int i = 0; i < entries; ++i) {
        ProgramEntry& e = program.Append();
        e.Start = -(i + 1) * kStepSeconds;
        e.Pattern = static_cast<PatternWord>(i);
    }
    program.StartRun();
    while (!finished) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return lateness;
}

// Runs a loop on a thread of its own, as the timer runs on its thread; with_timing_priority
// gives it the timer thread's priority and timer slack.
std::vector<double> OnThread(bool with_timing_priority, std::vector<double> (*loop)(int),
                             int entries) {
    std::vector<double> lateness;
    std::thread thread([&] {
        if (with_timing_priority) EnterTimingPriority();
        lateness = loop(entries);
        if (with_timing_priority) LeaveTimingPriority();
    });
    thread.join();
    return lateness;
}

// The floor: one timerfd wait per due time on the same schedule, each due time counted from
// the start (no drift), armed as the timer thread arms it.
std::vector<double> TimerfdLoop(int entries) {
    std::vector<double> lateness;
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    const Nanoseconds start = Now();
    for (int i = 0; i < entries; ++i) {
        const Nanoseconds due = start + (i + 1) * kStep;
        const Nanoseconds delay = due - Now();
        if (delay > 0) {
            itimerspec due_at{};
            due_at.it_value = {static_cast<time_t>(delay / kNanosecondsPerSecond),
                               static_cast<long>(delay % kNanosecondsPerSecond)};
            timerfd_settime(fd, 0, &due_at, nullptr);
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, -1);
            std::uint64_t n;
            (void)!read(fd, &n, sizeof n);
        }
        lateness.push_back(Microseconds(Now() - due));
    }
    close(fd);
    return lateness;
}

// What a quick C++ scheduler does: wait_until on a condition variable, at default priority.
std::vector<double> CondvarLoop(int entries) {
    std::vector<double> lateness;
    std::mutex m;
    std::condition_variable cv;
    const Nanoseconds start = Now();
    const auto steady_start = SteadyClock::now();
    std::unique_lock lock(m);
    for (int i = 0; i < entries; ++i) {
        const auto offset = std::chrono::duration<double>((i + 1) * kStepSeconds);
        cv.wait_until(lock,
                      steady_start + std::chrono::duration_cast<SteadyClock::duration>(offset),
                      [] { return false; });
        const Nanoseconds due = start + (i + 1) * kStep;
        lateness.push_back(Microseconds(Now() - due));
    }
    return lateness;
}

// The three loops take turns in blocks, in a rotating order, so that all three meet the same
// moods of a shared machine.
void Accuracy(int entries) {
    constexpr int kBlock = 50;
    std::printf("accuracy: %d entries %.0f ms apart (in turns of %d), lateness = actual - due\n",
                entries, kStepSeconds * 1e3, kBlock);
    std::vector<double> floor_us, condvar_us, program_us;
    for (int done = 0, turn = 0; done < entries; done += kBlock, ++turn) {
        const int n = std::min(kBlock, entries - done);
        for (int k = 0; k < 3; ++k) {
            switch ((turn + k) % 3) {
                case 0:
                    for (double us : OnThread(true, TimerfdLoop, n)) floor_us.push_back(us);
                    break;
                case 1:
                    for (double us : OnThread(false, CondvarLoop, n)) condvar_us.push_back(us);
                    break;
                default:
                    for (double us : ProgramLateness(n)) program_us.push_back(us);
                    break;
            }
        }
    }
    const Stats floor = Summarise(floor_us);
    const Stats naive = Summarise(condvar_us);
    const Stats ours = Summarise(program_us);
    PrintStats("bare timerfd loop, same priority (floor)", floor);
    PrintStats("condition_variable::wait_until loop", naive);
    PrintStats("TlxProgram OnStep", ours);
    std::printf(
        "  targets: p50 <= floor p50 + 20 us (%.1f): %s;  p99 <= 2 x floor p99 + 50 us (%.1f): "
        "%s\n",
        floor.p50 + 20, ours.p50 <= floor.p50 + 20 ? "met" : "MISSED", 2 * floor.p99 + 50,
        ours.p99 <= 2 * floor.p99 + 50 ? "met" : "MISSED");
    // Better than the naive loop by 1.3 times or more, on the typical firing (p50); the tail of
    // a shared machine is its load, the same for all three, and is shown for comparison.
    const bool better = naive.p50 >= 1.3 * ours.p50;
    std::printf("  target: p50 >= 1.3 x better than the naive loop (%.2f x): %s (p99: %.2f x)\n",
                naive.p50 / ours.p50, better ? "met" : "MISSED", naive.p99 / ours.p99);
}

void Idle(double seconds) {
    std::printf("idle: the only entry is %.0f s away; CPU used while waiting for it\n", seconds);
    const double base_before = CpuSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(1.0));
    const double baseline = CpuSeconds() - base_before;
    TlxProgram program;
    program.Append().Start = -(seconds + 60);
    program.StartRun();
    const double before = CpuSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double used = CpuSeconds() - before;
    program.StopRun();
    std::printf("  baseline (process asleep for 1 s):   %.3f ms\n", baseline * 1e3);
    std::printf("  program waiting for %.0f s:            %.3f ms (target < 5 ms: %s)\n", seconds,
                used * 1e3, used < 0.005 ? "met" : "MISSED");
}

void Scale() {
    constexpr int kEntries = 1000000;
    std::printf("scale: StartRun of %d entries (random offsets of 1 to 1000 hours, many equal)\n",
                kEntries);
    std::mt19937 random(1);
    std::uniform_int_distribution<int> offset(1, 1000);
    TlxProgram program;
    std::vector<double> fire_times;
    for (int i = 0; i < kEntries; ++i) {
        const double start = -offset(random) * 3600.0;  // hours ahead: nothing fires meanwhile
        program.Append().Start = start;
        fire_times.push_back(-start);
    }
    auto t = SteadyClock::now();
    std::sort(fire_times.begin(), fire_times.end());
    const double sort_s = SecondsSince(t);
    t = SteadyClock::now();
    program.StartRun();
    const double start_s = SecondsSince(t);
    program.StopRun();
    std::printf("  baseline std::sort of the fire times: %.3f s\n", sort_s);
    std::printf("  StartRun:                             %.3f s (target < 1 s: %s)\n", start_s,
                start_s < 1 ? "met" : "MISSED");

    // The linear insertion one entry at a time, on rows that arrive in time order (its worst
    // case): shown on 20,000 entries only, it grows with the square of the count.
    constexpr int kSorted = 20000;
    std::vector<std::unique_ptr<ProgramEntry>> rows;
    for (int i = 0; i < kSorted; ++i) {
        rows.push_back(std::make_unique<ProgramEntry>());
        rows.back()->FireTime = Nanoseconds{i};
    }
    t = SteadyClock::now();
    ProgramEntry* head = nullptr;
    for (auto& r : rows) InsertByTime(head, r.get());
    const double insert_s = SecondsSince(t);
    std::vector<ProgramEntry*> order;
    for (auto& r : rows) order.push_back(r.get());
    TimeOrderBuilder builder;
    t = SteadyClock::now();
    ThreadByTime(order, builder);
    const double thread_s = SecondsSince(t);
    std::printf("  %d sorted rows: one-by-one insertion %.3f s, ThreadByTime %.4f s\n", kSorted,
                insert_s, thread_s);
}

void Burst() {
    constexpr int kEntries = 10000;
    std::printf("burst: %d entries due at the same instant\n", kEntries);
    TlxProgram program;
    std::vector<Nanoseconds> at;
    at.reserve(kEntries);
    std::atomic<bool> finished{false};
    RelayWord state = 0;
    program.SetOnStep([&](PatternWord w) {
        state = ApplyPattern(state, w);
        at.push_back(Now());
    });
    program.SetOnFinished([&](TlxProgram&) { finished = true; });
    for (int i = 0; i < kEntries; ++i) {
        ProgramEntry& e = program.Append();
        e.Start = -0.05;
        e.Pattern = PatternToggleAll;
    }
    program.StartRun();
    while (!finished) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double spread_ms = Microseconds(at.back() - at.front()) / 1e3;
    // Baseline: the same patterns applied in a plain loop.
    RelayWord plain = 0;
    auto t = SteadyClock::now();
    for (int i = 0; i < kEntries; ++i) {
        plain = ApplyPattern(plain, PatternToggleAll);
        at[static_cast<size_t>(i)] = Now();
    }
    const double loop_ms = SecondsSince(t) * 1e3;
    std::printf("  baseline plain loop (apply + clock read): %.3f ms\n", loop_ms);
    std::printf(
        "  first to last OnStep:                     %.3f ms (target < 50 ms: %s), %zu applied\n",
        spread_ms, spread_ms < 50 ? "met" : "MISSED", at.size());
}

// ---- load ----

// Starts a program found on PATH in a process group of its own; -1 when it cannot be started.
pid_t Spawn(const std::vector<std::string>& args, bool quiet) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error == 0 ? pid : -1;
}

int WaitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool Installed(const char* program) {
    const pid_t pid = Spawn({program, "--version"}, true);
    return pid > 0 && WaitFor(pid) != 127;
}

// cyclictest's latencies (in us) from its histogram file: each bucket repeated by its count,
// the overflows at the maximum it reports.
std::vector<double> ReadCyclictestHistogram(const std::string& path) {
    std::vector<double> us;
    std::ifstream file(path);
    std::string line;
    long overflows = 0;
    double max_us = 0;
    while (std::getline(file, line)) {
        if (line.empty()) continue;
        if (line[0] != '#') {
            std::istringstream fields(line);
            long bucket = 0, count = 0;
            if (fields >> bucket >> count)
                for (long i = 0; i < count; ++i) us.push_back(static_cast<double>(bucket));
        } else if (line.rfind("# Histogram Overflows:", 0) == 0) {
            overflows = std::strtol(line.c_str() + 22, nullptr, 10);
        } else if (line.rfind("# Max Latencies:", 0) == 0) {
            max_us = std::strtod(line.c_str() + 16, nullptr);
        }
    }
    for (long i = 0; i < overflows; ++i) us.push_back(max_us);
    return us;
}

// cyclictest on one thread at the timer thread's priority and interval, for n wake-ups.
std::vector<double> CyclictestLateness(int n, int priority, const std::string& histogram) {
    const pid_t pid = Spawn(
        {"cyclictest", "-t1", "-p" + std::to_string(priority),
         "-i" + std::to_string(static_cast<int>(kStepSeconds * 1e6)), "-l" + std::to_string(n),
         "-m", "-q", "--laptop", "-h50000", "--histfile=" + histogram},
        true);
    if (pid < 0 || WaitFor(pid) != 0) return {};
    return ReadCyclictestHistogram(histogram);
}

void PrintLoadStats(const char* name, const std::vector<double>& us) {
    if (us.empty()) {
        std::printf("  %-34s (not measured)\n", name);
        return;
    }
    PrintStats(name, Summarise(us));
}

void Load(int entries) {
    constexpr int kBlock = 100;
    constexpr int kStressWorkers = 4;
    if (!Installed("stress-ng") || !Installed("cyclictest")) {
        std::printf("load: skipped: needs stress-ng and cyclictest (rt-tests): ./dev.sh deps\n");
        return;
    }
    const TimingClass timing = TryTimingClass();
    const MemoryLock memory = LockProcessMemory();
    const unsigned cores = std::thread::hardware_concurrency();
    std::printf(
        "load: %d entries %.0f ms apart while stress-ng --cpu %d keeps the %u cores busy (in "
        "turns of %d), lateness = actual - due\n",
        entries, kStepSeconds * 1e3, kStressWorkers, cores, kBlock);
    std::printf("  timer thread when permitted: %s; memory %s\n", TimingText(timing).c_str(),
                memory.locked ? "locked" : "not locked");

    // Bounded in time by itself too, should this process end before it stops it.
    const int turns = (entries + kBlock - 1) / kBlock;
    const int stress_seconds = static_cast<int>(turns * 3 * kBlock * kStepSeconds) + 60;
    const pid_t stress = Spawn({"stress-ng", "--cpu", std::to_string(kStressWorkers), "--timeout",
                                std::to_string(stress_seconds) + "s", "--quiet"},
                               true);
    if (stress < 0) {
        std::printf("  stress-ng could not be started\n");
        return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the workers under way
    char histogram[] = "/tmp/bench_scheduler_cyclictest_XXXXXX";
    const int histogram_fd = mkstemp(histogram);
    if (histogram_fd >= 0) close(histogram_fd);

    std::vector<double> normal_us, realtime_us, cyclictest_us;
    ThreadClass normal_class, realtime_class;
    for (int done = 0; done < entries; done += kBlock) {
        const int n = std::min(kBlock, entries - done);
        {
            const WithoutRealtimeRights without;
            for (double us : ProgramLateness(n, &normal_class)) normal_us.push_back(us);
        }
        if (timing.real_time) {
            for (double us : ProgramLateness(n, &realtime_class)) realtime_us.push_back(us);
            for (double us : CyclictestLateness(n, timing.priority, histogram))
                cyclictest_us.push_back(us);
        }
    }
    kill(-stress, SIGTERM);
    WaitFor(stress);
    unlink(histogram);

    const char* policy_names[] = {"SCHED_OTHER", "SCHED_FIFO", "SCHED_RR"};
    const auto policy_name = [&](const ThreadClass& c) {
        return c.policy >= 0 && c.policy <= 2 ? policy_names[c.policy] : "?";
    };
    char normal_name[64];
    std::snprintf(normal_name, sizeof normal_name, "normal class (%s, nice %d)",
                  policy_name(normal_class), normal_class.nice);
    char realtime_name[64];
    std::snprintf(realtime_name, sizeof realtime_name, "real-time class (%s %d)",
                  policy_name(realtime_class), timing.priority);
    char floor_name[64];
    std::snprintf(floor_name, sizeof floor_name, "cyclictest -p%d (floor)", timing.priority);
    PrintLoadStats(floor_name, cyclictest_us);
    PrintLoadStats(normal_name, normal_us);
    PrintLoadStats(realtime_name, realtime_us);
    if (realtime_us.empty() || cyclictest_us.empty()) {
        std::printf("  targets: not checked: the real-time class is not granted here\n");
        return;
    }
    const Stats floor = Summarise(cyclictest_us);
    const Stats ours = Summarise(realtime_us);
    const double floor_target = 2 * floor.p99 + 100;
    std::printf(
        "  targets (real-time): p99 <= 1 ms: %s;  p99 <= 2 x floor p99 + 100 us (%.1f): %s;  "
        "worst <= 5 ms: %s\n",
        ours.p99 <= 1000 ? "met" : "MISSED", floor_target,
        ours.p99 <= floor_target ? "met" : "MISSED", ours.max <= 5000 ? "met" : "MISSED");
    const auto over_ms = [](const std::vector<double>& us) {
        return std::count_if(us.begin(), us.end(), [](double v) { return v > 1000; });
    };
    std::printf("  later than 1 ms: cyclictest %td, normal %td, real-time %td (of %d each)\n",
                over_ms(cyclictest_us), over_ms(normal_us), over_ms(realtime_us), entries);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> which;
    int entries = 1000;
    double idle_seconds = 30;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--entries") && i + 1 < argc) {
            entries = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--idle-seconds") && i + 1 < argc) {
            idle_seconds = std::atof(argv[++i]);
        } else {
            which.emplace_back(argv[i]);
        }
    }
    if (which.empty()) which = {"accuracy", "idle", "scale", "burst"};
    for (const auto& w : which) {
        if (w == "accuracy")
            Accuracy(entries);
        else if (w == "idle")
            Idle(idle_seconds);
        else if (w == "scale")
            Scale();
        else if (w == "burst")
            Burst();
        else if (w == "load")
            Load(entries);
        else {
            std::fprintf(stderr, "unknown benchmark: %s\n", w.c_str());
            return 2;
        }
    }
    return 0;
}
