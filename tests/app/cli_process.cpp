/*
 * Starts lexaro-cli (or another executable) with posix_spawn, its standard output and error each
 * on a pipe, and reads both with poll until both reach end of file or the deadline passes. The
 * child's environment is the test's own, so variables a test sets beforehand reach it. While
 * reading, it can hold off the output pipe for a set time to act as a stalled reader, and can send
 * one signal once enough complete output lines have arrived. It then reaps the child, records its
 * exit code or signal and peak memory, and moves a leading "timing: " line from err into its own
 * field.
 */
#include "tests/app/cli_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <stdexcept>

// The child inherits the test's current environment through this, including variables set with
// setenv just before RunCli.
extern char** environ;

namespace lexaro::test_support {
namespace {

// Reads what is there; false at end of file.
bool Drain(int fd, std::string& into) {
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) into.append(buffer, static_cast<std::size_t>(n));
    // An interrupted read counts as still open. End of file or any other error returns false, and
    // the caller closes the descriptor.
    return n > 0 || (n < 0 && errno == EINTR);
}

}  // namespace

std::vector<std::string> CliResult::OutLines() const {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    // Text after the last newline is not a line: "a\nb" gives only {"a"}.
    for (std::size_t end; (end = out.find('\n', begin)) != std::string::npos; begin = end + 1)
        lines.push_back(out.substr(begin, end - begin));
    return lines;
}

CliResult RunCli(const std::vector<std::string>& args, const CliOptions& options) {
    int out_pipe[2], err_pipe[2];
    // Close-on-exec keeps these ends out of the child. dup2 clears the flag on the copies, so they
    // survive as its stdout and stderr.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    // The child starts with default signal handling and nothing blocked, as from a shell.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGPIPE}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argv_strings{options.executable.empty() ? std::string(LEXARO_CLI_PATH)
                                                                     : options.executable};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent must drop its write ends, or the reads would never see end of file after the
    // child exits.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (spawned != 0) throw std::runtime_error("cannot start lexaro-cli");

    CliResult result;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(options.timeout_seconds);
    bool signalled = false;
    const auto read_from = std::chrono::steady_clock::now() +
                           std::chrono::duration<double>(options.read_after_seconds);
    bool stalled = options.read_after_seconds > 0;
    // poll passes over a negative descriptor: the output is left alone while stalled.
    pollfd fds[2] = {{stalled ? -2 - out_pipe[0] : out_pipe[0], POLLIN, 0},
                     {err_pipe[0], POLLIN, 0}};
    while (fds[0].fd >= 0 || fds[1].fd >= 0 || stalled) {
        const auto now = std::chrono::steady_clock::now();
        if (stalled && now >= read_from) {
            stalled = false;
            fds[0].fd = out_pipe[0];
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        // While stalled, poll wakes 1 ms after read_from so the output is picked up promptly.
        if (stalled)
            left = std::min(left, std::chrono::duration_cast<std::chrono::milliseconds>(
                                      read_from - now + std::chrono::milliseconds(1)));
        if (std::chrono::steady_clock::now() >= deadline) {
            result.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            if (!Drain(fds[i].fd, i == 0 ? result.out : result.err)) {
                close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
        // Newlines are recounted on every pass, so the signal goes out on the first pass that
        // reaches signal_after_lines.
        if (options.signal && !signalled &&
            std::count(result.out.begin(), result.out.end(), '\n') >= options.signal_after_lines) {
            kill(pid, options.signal);
            signalled = true;
        }
    }
    for (const pollfd& p : fds)
        if (p.fd >= 0) close(p.fd);
    // A stalled output end is not in fds, so it is closed here.
    if (stalled) close(out_pipe[0]);

    int status = 0;
    rusage usage{};
    // Reaps the child and fills usage, whose ru_maxrss gives the peak memory.
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.max_rss_kb = usage.ru_maxrss;
    // Only a "timing: " that begins a line is taken out of err, together with its line end.
    if (const std::size_t at = result.err.find("timing: ");
        at != std::string::npos && (at == 0 || result.err[at - 1] == '\n')) {
        const std::size_t end = result.err.find('\n', at);
        const std::size_t line_end = end == std::string::npos ? result.err.size() : end + 1;
        result.timing = result.err.substr(at, line_end - at);
        result.err.erase(at, line_end - at);
    }
    // After a signal, exit_code stays at -1 and term_signal says which signal ended it.
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.term_signal = WTERMSIG(status);
    return result;
}

}  // namespace lexaro::test_support
