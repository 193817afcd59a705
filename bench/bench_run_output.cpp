// Firing lateness of 'lexaro-cli run --json' with standard output on a pipe that is never read
// while the program runs, beside the same run with standard output on /dev/null, in the same
// bench run. The lateness is taken where the relays are switched: the run drives a fake USB
// relay board whose device node is a FIFO that this program reads, noting when each report
// arrives. The program toggles relay 1 every millisecond, so the k-th output report is the k-th
// firing; its lateness is its arrival minus k ms minus the origin (the least late firing).
// Usage: bench_run_output [FIRINGS] (default 4000). Best of three rounds each.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/fake_board_tree.h"
#include "bench/lateness_stats.h"

extern char** environ;

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr double kIntervalUs = 1000;
constexpr std::size_t kReportBytes = 9;

struct Outcome {
    std::vector<double> lateness_us;
    int status = -1;
    std::size_t lines_read = 0;
};

// Runs lexaro-cli on the board whose node is the FIFO node, standard output on /dev/null or on
// a pipe. Reads the node until all output reports have come; the pipe only then.
Outcome RunOnce(const std::string& program, const std::string& node, int firings, bool on_pipe) {
    Outcome outcome;
    const int board = open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (board < 0) std::exit(1);
    int out[2];
    if (on_pipe) {
        if (pipe2(out, O_CLOEXEC) != 0) std::exit(1);
    } else {
        out[0] = -1;
        out[1] = open("/dev/null", O_WRONLY | O_CLOEXEC);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::string cli = LEXARO_CLI_PATH;
    std::vector<std::string> args = {cli, "run", program, "--port", "usb", "--json"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::exit(1);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);

    std::vector<SteadyClock::time_point> arrivals;
    std::string pending;
    const auto deadline = SteadyClock::now() + std::chrono::seconds(60);
    while (static_cast<int>(arrivals.size()) < firings && SteadyClock::now() < deadline) {
        pollfd fd{board, POLLIN, 0};
        if (poll(&fd, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(board, buffer, sizeof buffer);
        const auto now = SteadyClock::now();
        if (n <= 0) continue;
        pending.append(buffer, static_cast<std::size_t>(n));
        while (pending.size() >= kReportBytes) {
            // An output report (command 0) per firing; the connect report does not count.
            if (pending[1] == 0) arrivals.push_back(now);
            pending.erase(0, kReportBytes);
        }
    }
    if (on_pipe) {
        // The firings are over: now the reader comes back, and the run can end.
        char buffer[65536];
        ssize_t n;
        while ((n = read(out[0], buffer, sizeof buffer)) > 0)
            for (ssize_t i = 0; i < n; ++i) outcome.lines_read += buffer[i] == '\n';
        close(out[0]);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(board);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (static_cast<int>(arrivals.size()) < firings)
        std::fprintf(stderr, "bench_run_output: %zu of %d reports came\n", arrivals.size(),
                     firings);
    double origin = 1e300;
    std::vector<double> since_first;
    for (std::size_t k = 0; k < arrivals.size(); ++k) {
        const double us =
            std::chrono::duration<double, std::micro>(arrivals[k] - arrivals[0]).count() -
            static_cast<double>(k) * kIntervalUs;
        since_first.push_back(us);
        origin = std::min(origin, us);
    }
    for (double us : since_first) outcome.lateness_us.push_back(us - origin);
    return outcome;
}

void Print(const char* what, const Outcome& o) {
    if (o.lateness_us.empty()) return;
    const lexaro::bench::Stats s = lexaro::bench::Summarise(o.lateness_us);
    std::printf("  %-38s p50 %8.1f us  p99 %8.1f us  max %9.1f us  (exit %d)\n", what, s.p50, s.p99,
                s.max, o.status);
}

}  // namespace

int main(int argc, char** argv) {
    const int firings = argc > 1 ? std::atoi(argv[1]) : 4000;
    lexaro::bench::FakeBoardTree tree;
    std::filesystem::remove(tree.Node());
    if (mkfifo(tree.Node().c_str(), 0600) != 0) return 1;
    const std::string program = tree.root + "/toggle.lxp";
    std::ofstream(program) << "StateChange = 0 0.001 FFFF0001 " << firings - 1 << "\n";

    std::printf(
        "lexaro-cli run --json, relay 1 toggled every 1 ms, %d firings; lateness at the "
        "board\n",
        firings);
    // Three rounds, the two kinds taking turns; each keeps its round of the lowest p99, as the
    // machine may be busy with others during one of them.
    Outcome baseline, stalled;
    const auto keep_better = [](Outcome& best, Outcome next) {
        if (best.lateness_us.empty() ||
            (!next.lateness_us.empty() && lexaro::bench::Summarise(next.lateness_us).p99 <
                                              lexaro::bench::Summarise(best.lateness_us).p99))
            best = std::move(next);
    };
    for (int round = 0; round < 3; ++round) {
        keep_better(baseline, RunOnce(program, tree.Node(), firings, false));
        keep_better(stalled, RunOnce(program, tree.Node(), firings, true));
    }
    Print("stdout on /dev/null (baseline)", baseline);
    Print("stdout on a pipe read only at the end", stalled);
    std::printf("  lines read from the pipe afterwards: %zu (the rest were dropped)\n",
                stalled.lines_read);
    if (!baseline.lateness_us.empty() && !stalled.lateness_us.empty()) {
        const double ratio = lexaro::bench::Summarise(stalled.lateness_us).p99 /
                             lexaro::bench::Summarise(baseline.lateness_us).p99;
        std::printf("  p99 ratio pipe / baseline: %.2f (target at most 2)\n", ratio);
    }
    return 0;
}
