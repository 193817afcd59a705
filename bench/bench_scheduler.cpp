// Scheduler figures, each beside a baseline measured in the same run:
//   accuracy  lateness of OnStep for entries 10 ms apart, beside a bare timerfd loop at the
//             timer thread's priority and timer slack (the machine's floor) and a naive
//             condition_variable::wait_until loop, the three taking turns within the run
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
#include "platform/thread_tuning.h"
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
const Nanoseconds kStep = NanosecondsFromSeconds(kStepSeconds);

double Microseconds(Nanoseconds ns) {
    return SecondsFromNanoseconds(ns) * 1e6;
}

Nanoseconds Now() {
    return SystemLocalClock().Elapsed();
}

// The program: entry i at offset (i + 1) * 10 ms; lateness measured in OnStep.
std::vector<double> ProgramLateness(int entries) {
    TlxProgram program;
    std::vector<double> lateness;
    lateness.reserve(static_cast<size_t>(entries));
    std::atomic<bool> finished{false};
    program.SetOnStep([&](PatternWord id) {
        const Nanoseconds now = Now();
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
