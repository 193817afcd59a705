// lexaro-cli run: runs the program of a file in real time, unattended, printing every firing.

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>

#include "app/cli/cli_options.h"
#include "app/cli/cli_output.h"
#include "app/cli/commands.h"
#include "app/cli/poll_loop.h"
#include "app/cli/run_report.h"
#include "app/cli/stop_signals.h"
#include "app/cli/wake_event.h"
#include "platform/memory_lock.h"
#include "platform/notifier.h"
#include "platform/thread_tuning.h"
#include "platform/uevent_watcher.h"
#include "scheduling/tTProg.h"
#include "simulation/catch_up.h"
#include "simulation/local_time_text.h"

namespace lexaro::cli {
namespace {

constexpr int kSignalExitBase = 128;

// Reports every firing. The seconds count from the first pass's RunStart, which the main thread
// hands over once StartRun has returned; a firing that comes before waits.
class FiringPrinter {
  public:
    FiringPrinter(const TlxProgram& program, CliRelays& relays, RunReport& report)
        : program_(program), relays_(relays), report_(report) {}

    void SetRunStart(DateTime run_start) {
        run_start_ = run_start;
        started_.store(true);
        started_.notify_all();
    }

    // OnStep, on the timer thread; CurrentIndex already names the fired row.
    void OnStep(PatternWord pattern) {
        FiringReport firing;
        firing.pattern = pattern;
        firing.state = relays_.ApplyToRelays(pattern);
        started_.wait(false);
        firing.seconds = (program_.Clock().Now() - run_start_) * 86400.0;
        firing.due = (program_.CurrentDueTime() - run_start_) * 86400.0;
        firing.row = program_.CurrentIndex() + 1;
        report_.Fired(firing);
    }

  private:
    const TlxProgram& program_;
    CliRelays& relays_;
    RunReport& report_;
    DateTime run_start_ = 0;  // published by started_
    std::atomic<bool> started_{false};
};

// StartRun scheduled nothing: every entry lies in the past. (Entries that have fired stay in
// the time-ordered list, so a run that has already fired its last entry does not look so.)
bool NothingScheduled(const TlxProgram& program) {
    return program.Running() && program.CurrentRow() == -1 && program.TimeOrder().empty();
}

// The exit status of a run that got as far as loading FILE, reported as the run's end.
int End(RunReport& report, int status, const std::string& reason, int signal = 0) {
    report.Ended(status, reason, signal);
    return status;
}

void ReportStatusChange(CliRelays& relays, RunReport& report) {
    if (const auto status = relays.TakeStatusChange())
        report.OutputChanged(status->label, status->connected);
}

// Puts the relays where the program's times of day and dates would have left them by now,
// as if it had been running all along (after a power cut, say).
void CatchUpRelays(const TlxProgram& program, CliRelays& relays, RunReport& report) {
    const auto state = CatchUp(CopyProgram(program), program.Clock().Now(), relays.RelayState());
    if (!state) return;
    // A pattern without keep bits sets every relay to its bit.
    relays.ApplyToRelays(state->relays);
    const std::string at = FormatLocalDateTime(state->last_at);
    PrintError("caught up: relays " + RelaysText(state->relays) + " as row " +
               std::to_string(state->last_row + 1) + " left them at " + at);
    report.CaughtUp(state->relays, state->last_row + 1, at);
}

int Run(const Arguments& args) {
    const ParsedArguments parsed = ParseArguments(args, {{"--loop", false},
                                                         {"--no-loop", false},
                                                         {"--port", true},
                                                         {"--board", true},
                                                         {"--catch-up", false},
                                                         {"--json", false}});
    if (!parsed.error.empty()) return UsageError(kRunCommand, parsed.error);
    PortChoice port_choice;
    const std::string port_text = parsed.Value("--port").value_or("none");
    {
        std::string error;
        const auto choice = ParsePortOption(port_text, error);
        if (!choice) return UsageError(kRunCommand, error);
        port_choice = *choice;
    }
    const std::string board = parsed.Value("--board").value_or("");
    if (parsed.Has("--board") && port_choice.port != kPortUsb)
        return UsageError(kRunCommand, "--board needs --port usb");
    if (parsed.operands.size() != 1)
        return UsageError(kRunCommand,
                          parsed.operands.empty() ? "no FILE given" : "more than one FILE given");
    const std::string& path = parsed.operands[0];
    const std::unique_ptr<RunReport> report =
        parsed.Has("--json") ? MakeJsonRunReport() : MakeTextRunReport();

    // The timer thread starts with the stop signals blocked, so that later they reach only the
    // loop below. While the file loads they keep their default effect here: a stop ends a load
    // that waits for a FIFO's writer or reads an endless pipe at once.
    std::optional<TlxProgram> owned_program;
    {
        const StopSignalsBlocked blocked;
        owned_program.emplace();
    }
    TlxProgram& program = *owned_program;
    if (!LoadProgramFile(program, path)) return End(*report, kExitBadInput, "error");

    StopSignals stop_signals;
    WakeEvent finished;
    if (!stop_signals.Ok() || !finished.Ok()) {
        PrintError("cannot set up the event loop: " + SystemErrorText(errno));
        return End(*report, kExitFailure, "error");
    }
    if (const auto choice = parsed.LastOf({"--loop", "--no-loop"}))
        program.SetLoop(*choice == "--loop");
    if (program.EntryCount() == 0) {
        PrintError("nothing to run: '" + path + "' has no entries");
        return End(*report, kExitNothingToRun, "nothing to run");
    }
    // The timer thread's class and the locked pages, before the first firing (see
    // docs/unattended.md).
    LockProcessMemory();
    const std::string timing = TimingText(TryTimingClass());
    std::fprintf(stderr, "timing: %s\n", timing.c_str());
    report->Started(path, program.Loop(), port_text, timing);

    // As the window at start-up: the output opens before the run. When it cannot be opened the
    // run goes on as the window's would, showing the changes without writing them.
    CliRelays relays(port_choice, board);
    relays.Connect();
    ReportStatusChange(relays, *report);
    if (parsed.Has("--catch-up")) CatchUpRelays(program, relays, *report);
    FiringPrinter printer(program, relays, *report);
    program.SetOnStep([&printer](PatternWord pattern) { printer.OnStep(pattern); });
    program.SetOnFinished([&finished](TlxProgram&) { finished.Signal(); });

    // A stop asked for while a large file loaded: do not start at all.
    if (const int signal = stop_signals.Take())
        return End(*report, kSignalExitBase + signal, "signal", signal);
    program.StartRun();
    printer.SetRunStart(program.RunStart());
    if (NothingScheduled(program)) {
        program.StopRun();
        PrintError("nothing to run: every entry of '" + path +
                   "' lies in the past (a date already gone, or a time of day already passed "
                   "today)");
        return End(*report, kExitNothingToRun, "nothing to run");
    }

    PollLoop loop;
    loop.Watch(finished.Fd(), [&] {
        finished.Clear();
        loop.Quit(kExitOk);
    });
    int stop_signal = 0;
    loop.Watch(stop_signals.Fd(), [&] {
        if (const int signal = stop_signals.Take()) {
            stop_signal = signal;
            loop.Quit(kSignalExitBase + signal);
        }
    });
    // Hot-plug, as the window answers the device-change notification: a board unplugged is
    // dropped and searched again, one plugged in is connected and sent the relay state.
    std::optional<UeventWatcher> hot_plug;
    if (relays.UsesUsbBoard()) {
        hot_plug.emplace();
        if (hot_plug->IsOpen()) {
            loop.Watch(hot_plug->Fd(), [&] {
                if (!hot_plug->ReadPending()) return;
                relays.DeviceChange();
                ReportStatusChange(relays, *report);
            });
        } else {
            PrintError("boards plugged in or out during the run go unnoticed: " +
                       hot_plug->Error().Text());
        }
    }
    int status = loop.Run();
    if (status < 0) {
        PrintError("event loop failed: " + SystemErrorText(errno));
        status = kExitFailure;
    }
    // Also after a finished run: it waits until the timer thread has left Fire, so the program
    // can go. The relays keep their state.
    program.StopRun();
    const char* reason = stop_signal ? "signal" : status == kExitOk ? "finished" : "error";
    return End(*report, status, reason, stop_signal);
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
    "order, RELAYS the state of relays 1 to 8, 1 on and 0 off. At the start one line on\n"
    "stderr says how the timer thread times: \"timing: real-time priority 10\" where the\n"
    "process may (RLIMIT_RTPRIO above 0, or CAP_SYS_NICE), else \"timing: normal priority\n"
    "(no RLIMIT_RTPRIO; see docs/unattended.md)\".\n"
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
    "  --json     one JSON object per line instead: events start (file, loop, port, timing),\n"
    "             firing (seconds, due, late_ms, row, pattern, relays, state), output (label,\n"
    "             connected), catch-up (row, at, relays, state) and end (status, reason,\n"
    "             signal); see lexaro-cli(1)\n"
    "\n"
    "Exit status:\n"
    "  0    the run has finished\n"
    "  2    bad usage, or FILE missing or unreadable\n"
    "  3    nothing to run: FILE has no entries, or every entry lies in the past\n"
    "  130  stopped by SIGINT (Ctrl+C); 143 stopped by SIGTERM. The relays keep their state.\n",
    Run,
};

}  // namespace lexaro::cli
