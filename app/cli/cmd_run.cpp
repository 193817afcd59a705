// lexaro-cli run: runs the program of a file in real time, unattended, printing every firing.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/catch_up_relays.h"
#include "app/cli/cli_options.h"
#include "app/cli/cli_output.h"
#include "app/cli/commands.h"
#include "app/cli/firing_recorder.h"
#include "app/cli/poll_loop.h"
#include "app/cli/report_output.h"
#include "app/cli/run_events.h"
#include "app/cli/run_report.h"
#include "app/cli/stop_signals.h"
#include "app/cli/wake_event.h"
#include "platform/memory_lock.h"
#include "platform/notifier.h"
#include "platform/thread_tuning.h"
#include "platform/uevent_watcher.h"
#include "scheduling/tTProg.h"

namespace lexaro::cli {
namespace {

constexpr int kSignalExitBase = 128;
// How long the report's last lines may wait for the reader once a stop signal ended the run.
constexpr int kFlushAfterSignalMs = 2000;

// What the command line asks of a run.
struct RunOptions {
    std::string path;
    PortChoice port_choice;
    std::string port_text;
    std::string board;
    std::optional<bool> loop;  // none: the file's looping line
    bool catch_up = false;
    bool json = false;
};

// The options of run, or the exit status of bad usage.
std::optional<int> ParseRunOptions(const Arguments& args, RunOptions& options) {
    const ParsedArguments parsed = ParseArguments(args, {{"--loop", false},
                                                         {"--no-loop", false},
                                                         {"--port", true},
                                                         {"--board", true},
                                                         {"--catch-up", false},
                                                         {"--json", false}});
    if (!parsed.error.empty()) return UsageError(kRunCommand, parsed.error);
    options.port_text = parsed.Value("--port").value_or("none");
    std::string error;
    const auto choice = ParsePortOption(options.port_text, error);
    if (!choice) return UsageError(kRunCommand, error);
    options.port_choice = *choice;
    options.board = parsed.Value("--board").value_or("");
    if (parsed.Has("--board") && options.port_choice.port != kPortUsb)
        return UsageError(kRunCommand, "--board needs --port usb");
    if (parsed.operands.size() != 1)
        return UsageError(kRunCommand,
                          parsed.operands.empty() ? "no FILE given" : "more than one FILE given");
    options.path = parsed.operands[0];
    if (const auto choice = parsed.LastOf({"--loop", "--no-loop"}))
        options.loop = *choice == "--loop";
    options.catch_up = parsed.Has("--catch-up");
    options.json = parsed.Has("--json");
    return std::nullopt;
}

// One run, step by step: load, signals, output, catch-up, start, the event loop (firings,
// hot-plug, stop signals, standard output), shutdown. Every step that ends the run early
// returns its exit status, reported as the run's end.
class RunSession {
  public:
    explicit RunSession(const RunOptions& options)
        : options_(options),
          report_(options.json ? MakeJsonRunReport(output_) : MakeTextRunReport(output_)),
          events_(events_ready_) {
        output_.SetDroppedLine([this](std::uint64_t count) { return report_->DroppedLine(count); });
    }

    int Run() {
        if (!LoadProgram()) return End(kExitBadInput, "error");
        if (const auto status = SetUpEventLoop()) return *status;
        if (const auto status = CheckEntries()) return *status;
        // The timer thread's class and the locked pages, before the first firing (see
        // docs/unattended.md).
        LockProcessMemory();
        const std::string timing = TimingText(TryTimingClass());
        std::fprintf(stderr, "timing: %s\n", timing.c_str());
        report_->Started(options_.path, program_->Loop(), options_.port_text, timing);
        ConnectOutput();
        if (options_.catch_up) {
            CatchUpRelays();
            // As if it had been running all along: a time of day gone by today comes tomorrow.
            program_->SetPastTimesOfDayTomorrow(true);
        }
        // A stop asked for while a large file loaded: do not start at all.
        if (const int signal = stop_signals_->Take())
            return End(kSignalExitBase + signal, "signal", signal);
        if (const auto status = StartProgram()) return *status;
        WatchRun();
        WatchHotPlug();
        return Shutdown(loop_.Run());
    }

  private:
    // The timer thread starts with the stop signals blocked, so that later they reach only the
    // event loop. While the file loads they keep their default effect here: a stop ends a load
    // that waits for a FIFO's writer or reads an endless pipe at once.
    bool LoadProgram() {
        {
            const StopSignalsBlocked blocked;
            program_.emplace();
        }
        if (!LoadProgramFile(*program_, options_.path)) return false;
        if (options_.loop) program_->SetLoop(*options_.loop);
        return true;
    }

    std::optional<int> SetUpEventLoop() {
        stop_signals_.emplace();
        if (!stop_signals_->Ok() || !finished_.Ok() || !events_ready_.Ok()) {
            PrintError("cannot set up the event loop: " + SystemErrorText(errno));
            return End(kExitFailure, "error");
        }
        return std::nullopt;
    }

    std::optional<int> CheckEntries() {
        if (program_->EntryCount() > 0) return std::nullopt;
        PrintError("nothing to run: '" + options_.path + "' has no entries");
        return End(kExitNothingToRun, "nothing to run");
    }

    // As the window at start-up: the output opens before the run. When it cannot be opened the
    // run goes on as the window's would, showing the changes without writing them.
    void ConnectOutput() {
        relays_.emplace(options_.port_choice, options_.board);
        relays_->Connect();
        ReportStatusChange();
    }

    void ReportStatusChange() {
        if (const auto status = relays_->TakeStatusChange())
            report_->OutputChanged(status->label, status->connected);
    }

    void CatchUpRelays() {
        if (const auto caught = cli::CatchUpRelays(*program_, *relays_))
            report_->CaughtUp(caught->relays, caught->row, caught->at);
    }

    std::optional<int> StartProgram() {
        TlxProgram& program = *program_;
        recorder_.emplace(program, *relays_, events_);
        program.SetOnStep([this](PatternWord pattern) { recorder_->OnStep(pattern); });
        program.SetOnFinished([this](TlxProgram&) { finished_.Signal(); });
        program.StartRun();
        recorder_->SetRunStart(program.RunStartElapsed());
        if (!program.NothingScheduled()) return std::nullopt;
        program.StopRun();
        PrintError("nothing to run: every entry of '" + options_.path +
                   "' lies in the past (a date already gone, or a time of day already passed "
                   "today)");
        return End(kExitNothingToRun, "nothing to run");
    }

    // The firings the timer thread queued, into the report.
    void TakeFirings() {
        events_ready_.Clear();
        taken_.clear();
        output_.CountDropped(events_.TakeAll(taken_));
        for (const RunEvent& event : taken_) {
            report_->Fired(event.firing);
            if (!event.write_failed) continue;
            const std::optional<OutputStatus> status = relays_->Status();
            report_->WriteFailed(event.firing, status ? status->label : "",
                                 status && status->connected);
        }
    }

    void WatchRun() {
        loop_.Watch(events_ready_.Fd(), [this] { TakeFirings(); });
        loop_.Watch(finished_.Fd(), [this] {
            finished_.Clear();
            // A firing whose handler failed ended the run: that is no finished run.
            run_error_ = program_->RunError();
            if (!run_error_.empty()) PrintError("the run ended on an error: " + run_error_);
            loop_.Quit(run_error_.empty() ? kExitOk : kExitFailure);
        });
        loop_.Watch(stop_signals_->Fd(), [this] {
            if (const int signal = stop_signals_->Take()) {
                stop_signal_ = signal;
                loop_.Quit(kSignalExitBase + signal);
            }
        });
        loop_.WatchWritable(
            output_.Fd(), [this] { return output_.Pending(); },
            [this] {
                if (output_.WriteAvailable()) return;
                ReportWriteError();
                loop_.Quit(kExitFailure);
            });
    }

    // Hot-plug, as the window answers the device-change notification: a board unplugged is
    // dropped and searched again, one plugged in is connected and sent the relay state.
    void WatchHotPlug() {
        if (!relays_->UsesUsbBoard()) return;
        hot_plug_.emplace();
        if (!hot_plug_->IsOpen()) {
            PrintError("boards plugged in or out during the run go unnoticed: " +
                       hot_plug_->Error().Text());
            return;
        }
        loop_.Watch(hot_plug_->Fd(), [this] {
            if (!hot_plug_->ReadPending()) return;
            relays_->DeviceChange();
            ReportStatusChange();
        });
    }

    int Shutdown(int status) {
        if (status < 0) {
            PrintError("event loop failed: " + SystemErrorText(errno));
            status = kExitFailure;
        }
        // Also after a finished run: it waits until the timer thread has left Fire, so the
        // program can go. The relays keep their state.
        program_->StopRun();
        TakeFirings();
        const char* reason = stop_signal_ ? "signal" : status == kExitOk ? "finished" : "error";
        return End(status, reason, stop_signal_, run_error_);
    }

    void ReportWriteError() {
        if (write_error_reported_) return;
        write_error_reported_ = true;
        PrintError("cannot write the report to standard output: " +
                   SystemErrorText(output_.Error()));
    }

    // Reports the run's end and writes what is left of the report: after a stop signal for a
    // short while, otherwise until the reader has taken it (another stop signal gives up).
    int End(int status, const std::string& reason, int signal = 0,
            const std::string& message = {}) {
        report_->Ended(status, reason, signal, message);
        const int give_up_fd = stop_signals_ ? stop_signals_->Fd() : -1;
        if (!output_.Flush(signal ? kFlushAfterSignalMs : -1, give_up_fd)) {
            ReportWriteError();
            return kExitFailure;
        }
        if (output_.Pending())
            PrintError(std::to_string(output_.LinesLost()) +
                       " lines of the report were not written: standard output was not read");
        return status;
    }

    const RunOptions& options_;
    ReportOutput output_;
    const std::unique_ptr<RunReport> report_;
    WakeEvent finished_;
    WakeEvent events_ready_;
    RunEventQueue events_;
    std::vector<RunEvent> taken_;
    std::optional<StopSignals> stop_signals_;
    PollLoop loop_;
    std::optional<UeventWatcher> hot_plug_;
    int stop_signal_ = 0;
    std::string run_error_;  // why a firing's handler failed
    bool write_error_reported_ = false;
    // Last, so that they go first: the program's timer thread ends before what it calls into.
    std::optional<CliRelays> relays_;
    std::optional<FiringRecorder> recorder_;
    std::optional<TlxProgram> program_;
};

int Run(const Arguments& args) {
    RunOptions options;
    if (const auto status = ParseRunOptions(args, options)) return *status;
    RunSession session(options);
    return session.Run();
}

}  // namespace

const Command kRunCommand = {
    "run",
    "run FILE [--loop | --no-loop] [--catch-up] [--port usb|lpt1|lpt2|lpt3|HEX|none] [--board PATH]"
    " [--json]",
    "run the program of FILE in real time, printing every firing",
    "Loads FILE and runs its program in real time, as an unattended run of the window does.\n"
    "Every pattern applied goes to the output chosen with --port, written whenever the relay\n"
    "state changes. Without an output the relay state starts with every relay off; with one\n"
    "it starts from what the output reads back (a parallel port's data register). For every\n"
    "pattern applied one line is printed at once:\n"
    "\n"
    "  SECONDS ROW RELAYS      e.g.  2.000 1 10000000\n"
    "\n"
    "SECONDS since the run started (three decimals), ROW the entry's 1-based row in sorted\n"
    "order, RELAYS the state of relays 1 to 8, 1 on and 0 off. The firings never wait for\n"
    "the reader: when it falls 2048 lines behind, the oldest lines give way and one line\n"
    "says how many (\"N lines dropped: standard output was not read in time\").\n"
    "At the start one line on stderr says how the timer thread times: \"timing: real-time\n"
    "priority 10\" where the process may (RLIMIT_RTPRIO above 0, or CAP_SYS_NICE), else\n"
    "\"timing: normal priority (no RLIMIT_RTPRIO; see docs/unattended.md)\".\n"
    "\n"
    "Options:\n"
    "  --loop     start the program over when its last entry has fired\n"
    "  --no-loop  end the run when its last entry has fired\n"
    "             (without either, the file's looping line decides; the last one given counts)\n"
    "  --catch-up first set the relays at once to the state that the program's times of day\n"
    "             and dates would have given them by now (a dry run over the day before and\n"
    "             today, or since the earliest date gone by), so that after a restart a light\n"
    "             meant to be on from 18:00 to 23:00 is on at 20:00. Standard error shows\n"
    "             the state set (\"caught up: relays 10000000 as row 2 left them at ...\").\n"
    "             A time of day already passed today then waits for tomorrow instead of\n"
    "             being left out of the run.\n"
    "  --port P   the output the relays are written to: usb (the USB relay board), lpt1\n"
    "             (base address 378), lpt2 (278), lpt3 (3BC), the hexadecimal base address of\n"
    "             another parallel port, or none (default: the relays are only printed). The\n"
    "             status label (\"Port: LPT1 (0378)\") is printed on stderr when the output is\n"
    "             connected; when the parallel-port library cannot be loaded the error and its\n"
    "             reason are printed there and the run goes on without writing. With usb the\n"
    "             run follows the board being unplugged and plugged in again, printing the new\n"
    "             label (\"Port: USB (no Device)\", \"Port: USB (connected)\") each time.\n"
    "  --board PATH  with --port usb: the board to use when several are attached, by its\n"
    "             device node (/dev/hidraw3) or its sysfs device path ('lexaro-cli boards'\n"
    "             lists them); without it the first board that can be opened is used\n"
    "  --json     one JSON object per line instead: events start (file, loop, port,\n"
    "             timing), firing (seconds, due, late_ms, row, pattern, relays, state,\n"
    "             wall), output (label, connected), write-failed (row, relays, state,\n"
    "             label, connected), catch-up (row, at, relays, state), dropped (lines)\n"
    "             and end (status, reason, signal, message); see lexaro-cli(1)\n"
    "\n"
    "Exit status:\n"
    "  0    the run has finished\n"
    "  2    bad usage, or FILE missing or unreadable\n"
    "  3    nothing to run: FILE has no entries, or every entry lies in the past (with\n"
    "       --catch-up: every entry is a date already gone)\n"
    "  1    the report could not be written to standard output, or a firing failed (out\n"
    "       of memory, say); the reason on stderr\n"
    "  130  stopped by SIGINT (Ctrl+C); 143 stopped by SIGTERM; 129 stopped by SIGHUP.\n"
    "       The relays keep their state.\n",
    Run,
};

}  // namespace lexaro::cli
