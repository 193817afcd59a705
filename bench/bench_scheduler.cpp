// Scheduler figures, each beside a baseline measured in the same run:
//   accuracy  lateness of OnStep for entries 10 ms apart, beside a bare timerfd loop (the
//             machine's floor) and a naive condition_variable::wait_until loop
//   idle      CPU used while the next entry is far away
//   scale     StartRun of a 1,000,000-entry program, beside sorting the same fire times
//   burst     entries due at the same instant, from the first firing to the last
// Usage: bench_scheduler [accuracy|idle|scale|burst]... (default: all)
//        options: --entries N (accuracy, default 1000), --idle-seconds S (default 30)
#include <poll.h>
#include <sys/resource.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/lateness_stats.h"
#include "scheduling/tTProg.h"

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

// The program: entry i at offset (i + 1) * 10 ms; lateness measured in OnStep.
std::vector<double> ProgramLateness(int entries) {
    TlxProgram program;
    std::vector<double> lateness;
    lateness.reserve(static_cast<size_t>(entries));
    std::atomic<bool> finished{false};
    program.SetOnStep([&](PatternWord id) {
        const DateTime now = SystemLocalClock().Now();
        const DateTime due = program.RunStart() + (id + 1) * kStepSeconds * kOneSecond;
        lateness.push_back((now - due) * 86400e6);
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

// The floor: one relative timerfd wait per due time on the same schedule.
std::vector<double> TimerfdLateness(int entries) {
    std::vector<double> lateness;
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    const DateTime start = SystemLocalClock().Now();
    for (int i = 0; i < entries; ++i) {
        const DateTime due = start + (i + 1) * kStepSeconds * kOneSecond;
        const double delay = (due - SystemLocalClock().Now()) * 86400.0;
        if (delay > 0) {
            itimerspec due_at{};
            const auto ns = static_cast<long long>(delay * 1e9);
            due_at.it_value = {static_cast<time_t>(ns / 1000000000),
                               static_cast<long>(ns % 1000000000)};
            timerfd_settime(fd, 0, &due_at, nullptr);
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, -1);
            std::uint64_t n;
            (void)!read(fd, &n, sizeof n);
        }
        lateness.push_back((SystemLocalClock().Now() - due) * 86400e6);
    }
    close(fd);
    return lateness;
}

// What a quick C++ scheduler does: wait_until on a condition variable.
std::vector<double> CondvarLateness(int entries) {
    std::vector<double> lateness;
    std::mutex m;
    std::condition_variable cv;
    const DateTime start = SystemLocalClock().Now();
    const auto steady_start = SteadyClock::now();
    std::unique_lock lock(m);
    for (int i = 0; i < entries; ++i) {
        const auto offset = std::chrono::duration<double>((i + 1) * kStepSeconds);
        cv.wait_until(lock,
                      steady_start + std::chrono::duration_cast<SteadyClock::duration>(offset),
                      [] { return false; });
        const DateTime due = start + (i + 1) * kStepSeconds * kOneSecond;
        lateness.push_back((SystemLocalClock().Now() - due) * 86400e6);
    }
    return lateness;
}

// The three loops take turns in blocks, so that all three meet the same moods of a shared
// machine.
void Accuracy(int entries) {
    constexpr int kBlock = 100;
    std::printf("accuracy: %d entries %.0f ms apart (in turns of %d), lateness = actual - due\n",
                entries, kStepSeconds * 1e3, kBlock);
    std::vector<double> floor_us, condvar_us, program_us;
    for (int done = 0; done < entries; done += kBlock) {
        const int n = std::min(kBlock, entries - done);
        for (double us : TimerfdLateness(n)) floor_us.push_back(us);
        for (double us : CondvarLateness(n)) condvar_us.push_back(us);
        for (double us : ProgramLateness(n)) program_us.push_back(us);
    }
    const Stats floor = Summarise(floor_us);
    const Stats ours = Summarise(program_us);
    PrintStats("bare timerfd loop (floor)", floor);
    PrintStats("condition_variable::wait_until loop", Summarise(condvar_us));
    PrintStats("TlxProgram OnStep", ours);
    std::printf(
        "  targets: p50 <= floor p50 + 20 us (%.1f): %s;  p99 <= 2 x floor p99 + 50 us (%.1f): "
        "%s\n",
        floor.p50 + 20, ours.p50 <= floor.p50 + 20 ? "met" : "MISSED", 2 * floor.p99 + 50,
        ours.p99 <= 2 * floor.p99 + 50 ? "met" : "MISSED");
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
        rows.back()->FireTime = i;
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
    std::vector<double> at;
    at.reserve(kEntries);
    std::atomic<bool> finished{false};
    RelayWord state = 0;
    program.SetOnStep([&](PatternWord w) {
        state = ApplyPattern(state, w);
        at.push_back(SystemLocalClock().Now());
    });
    program.SetOnFinished([&](TlxProgram&) { finished = true; });
    for (int i = 0; i < kEntries; ++i) {
        ProgramEntry& e = program.Append();
        e.Start = -0.05;
        e.Pattern = PatternToggleAll;
    }
    program.StartRun();
    while (!finished) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double spread_ms = (at.back() - at.front()) * 86400e3;
    // Baseline: the same patterns applied in a plain loop.
    RelayWord plain = 0;
    auto t = SteadyClock::now();
    for (int i = 0; i < kEntries; ++i) {
        plain = ApplyPattern(plain, PatternToggleAll);
        at[static_cast<size_t>(i)] = SystemLocalClock().Now();
    }
    const double loop_ms = SecondsSince(t) * 1e3;
    std::printf("  baseline plain loop (apply + clock read): %.3f ms\n", loop_ms);
    std::printf(
        "  first to last OnStep:                     %.3f ms (target < 50 ms: %s), %zu applied\n",
        spread_ms, spread_ms < 50 ? "met" : "MISSED", at.size());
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
        else {
            std::fprintf(stderr, "unknown benchmark: %s\n", w.c_str());
            return 2;
        }
    }
    return 0;
}
