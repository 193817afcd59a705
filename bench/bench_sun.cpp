// Sun entries, each figure beside a baseline measured in the same run:
//   events    a year of one entry's solar events (365 local days of sunset in Berlin, libnova,
//             in a fresh thread so that nothing is kept from an earlier round; target < 10 ms),
//             beside the year of a plain time of day's instants (the zone's rules only)
//   simulate  'lexaro-cli simulate' of a year of a program of 20 sun entries (rise, set, dawn
//             and dusk with offsets, target < 1 s), beside the same program with the times of
//             day its sun entries fall back to
// Usage: bench_sun [events|simulate]... (default: both). Each figure is the best of three.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "scheduling/solar_events.h"

using namespace lexaro;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 3;
constexpr std::int64_t kFirstDay = 20454;  // 2026-01-01
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

double BestSeconds(const std::function<void()>& run) {
    double best = 1e300;
    for (int i = 0; i < kRounds; ++i) {
        const auto start = SteadyClock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(SteadyClock::now() - start).count());
    }
    return best;
}

void Print(const char* name, double seconds, const char* note = "") {
    std::printf("  %-58s %9.3f ms %s\n", name, seconds * 1e3, note);
}

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void Events() {
    std::printf("A year of one entry's solar events:\n");
    const GeoLocation berlin{52.52, 13.405};
    std::size_t found = 0;
    double cpu = 1e300;
    const double events = BestSeconds([&] {
        // A thread of its own: the sun's positions it keeps go with it.
        std::thread([&] {
            const double start = ThreadCpuSeconds();
            for (std::int64_t day = kFirstDay; day < kFirstDay + 365; ++day)
                found += SolarEventOn(SolarEvent::Set, berlin, day).has_value();
            cpu = std::min(cpu, ThreadCpuSeconds() - start);
        }).join();
    });
    Nanoseconds sum = 0;
    const double plain = BestSeconds([&] {
        std::thread([&] {
            for (std::int64_t day = kFirstDay; day < kFirstDay + 365; ++day)
                sum += UtcFromLocal(Nanoseconds{day} * kNanosecondsPerDay +
                                    Nanoseconds{18 * 3600} * kNanosecondsPerSecond);
        }).join();
    });
    Print("365 sunsets (SolarEventOn)", events, "target < 10 ms");
    Print("  the same, CPU time of its thread", cpu);
    Print("baseline: 365 instants of a plain time of day", plain);
    if (found != 3 * 365u) std::printf("  (only %zu events found)\n", found / 3);
    if (sum == 0) std::printf("  (no instants)\n");
}

// A program of 20 entries: with sun= tokens, or the plain times of day they fall back to.
std::string Program(bool sun) {
    const char* tokens[] = {"rise", "set", "dawn", "dusk"};
    std::string text = "Port = 378\r\nlooping = 0\r\nLocation = 52.52 13.405\r\n";
    for (int i = 0; i < 20; ++i) {
        char line[160];
        const int offset_minutes = (i / 4) * 10 - 20;
        std::snprintf(line, sizeof line, "StateChange = %.9f 0.000000000 %X 0", 0.25 + i * 0.02,
                      0xFFFF0000u | (1u << (i % 8)));
        text += line;
        if (sun) {
            char token[48];
            std::snprintf(token, sizeof token, " sun=%s%c%02d:%02d", tokens[i % 4],
                          offset_minutes < 0 ? '-' : '+', std::abs(offset_minutes) / 60,
                          std::abs(offset_minutes) % 60);
            text += token;
        }
        text += "\r\n";
    }
    return text;
}

double SimulateYear(const std::string& path) {
    const std::string command = std::string("TZ='") + kBerlin + "' '" + LEXARO_CLI_PATH +
                                "' simulate '" + path +
                                "' --from 2026-01-01 --for 365d >/dev/null 2>&1";
    return BestSeconds([&] {
        if (std::system(command.c_str()) != 0) std::printf("  (simulate failed)\n");
    });
}

void Simulate() {
    std::printf("'lexaro-cli simulate' of a year of 20 entries (7,300 firings):\n");
    char folder[] = "/tmp/bench_sun.XXXXXX";
    if (!mkdtemp(folder)) return;
    const std::string sun_path = std::string(folder) + "/sun.lxp";
    const std::string plain_path = std::string(folder) + "/plain.lxp";
    std::ofstream(sun_path, std::ios::binary) << Program(true);
    std::ofstream(plain_path, std::ios::binary) << Program(false);
    const double sun = SimulateYear(sun_path);
    const double plain = SimulateYear(plain_path);
    Print("20 sun entries", sun, "target < 1 s");
    Print("baseline: the same 20 entries as plain times of day", plain);
    std::remove(sun_path.c_str());
    std::remove(plain_path.c_str());
    rmdir(folder);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("TZ", kBerlin, 1);
    tzset();
    std::vector<std::string> parts(argv + 1, argv + argc);
    const auto wanted = [&](const char* part) {
        return parts.empty() || std::find(parts.begin(), parts.end(), part) != parts.end();
    };
    if (wanted("events")) Events();
    if (wanted("simulate")) Simulate();
    return 0;
}
