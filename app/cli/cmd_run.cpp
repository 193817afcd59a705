// lexaro-cli run: runs the program of a file in real time, unattended, printing every firing.

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>

#include "app/cli/cli_options.h"
#include "app/cli/cli_output.h"
#include "app/cli/commands.h"
#include "app/cli/firing_line.h"
#include "app/cli/poll_loop.h"
#include "app/cli/stop_signals.h"
#include "app/cli/wake_event.h"
#include "platform/notifier.h"
#include "platform/uevent_watcher.h"
#include "scheduling/tTProg.h"
#include "simulation/catch_up.h"
#include "simulation/local_time_text.h"

namespace lexaro::cli {
namespace {

constexpr int kSignalExitBase = 128;

// Prints the line of every firing. The seconds count from the first pass's RunStart, which
// the main thread hands over once StartRun has returned; a firing that comes before waits.
class FiringPrinter {
  public:
    FiringPrinter(const TlxProgram& program, CliRelays& relays)
        : program_(program), relays_(relays) {}

    void SetRunStart(DateTime run_start) {
        run_start_ = run_start;
        started_.store(true);
        started_.notify_all();
    }

    // OnStep, on the timer thread; CurrentIndex already names the fired row.
    void OnStep(PatternWord pattern) {
        const RelayWord state = relays_.ApplyToRelays(pattern);
        started_.wait(false);
        const double seconds = (program_.Clock().Now() - run_start_) * 86400.0;
        std::string line;
        AppendFiringColumns(line, seconds, program_.CurrentIndex() + 1, state);
        line += '\n';
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
    }

  private:
    const TlxProgram& program_;
    CliRelays& relays_;
    DateTime run_start_ = 0;  // published by started_
    std::atomic<bool> started_{false};
};

// StartRun scheduled nothing: every entry lies in the past. (Entries that have fired stay in
// the time-ordered list, so a run that has already fired its last entry does not look so.)
bool NothingScheduled(const TlxProgram& program) {
    return program.Running() && program.CurrentRow() == -1 && program.TimeOrder().empty();
}

// Puts the relays where the program's times of day and dates would have left them by now,
// as if it had been running all along (after a power cut, say).
void CatchUpRelays(const TlxProgram& program, CliRelays& relays) {
    const auto state = CatchUp(CopyProgram(program), program.Clock().Now(), relays.RelayState());
    if (!state) return;
    // A pattern without keep bits sets every relay to its bit.
    relays.ApplyToRelays(state->relays);
    std::string text;
    for (int relay = 0; relay < kRelayCount; ++relay)
        text += (state->relays >> relay) & 1 ? '1' : '0';
    PrintError("caught up: relays " + text + " as row " + std::to_string(state->last_row + 1) +
               " left them at " + FormatLocalDateTime(state->last_at));
}

int Run(const Arguments& args) {
    const ParsedArguments parsed = ParseArguments(
        args, {{"--loop", false}, {"--no-loop", false}, {"--port", true}, {"--catch-up", false}});
    if (!parsed.error.empty()) return UsageError(kRunCommand, parsed.error);
    PortChoice port_choice;
    if (const auto value = parsed.Value("--port")) {
        std::string error;
        const auto choice = ParsePortOption(*value, error);
        if (!choice) return UsageError(kRunCommand, error);
        port_choice = *choice;
    }
    if (parsed.operands.size() != 1)
        return UsageError(kRunCommand,
                          parsed.operands.empty() ? "no FILE given" : "more than one FILE given");
    const std::string& path = parsed.operands[0];

    // The timer thread starts with the stop signals blocked, so that later they reach only the
    // loop below. While the file loads they keep their default effect here: a stop ends a load
    // that waits for a FIFO's writer or reads an endless pipe at once.
    std::optional<TlxProgram> owned_program;
    {
        const StopSignalsBlocked blocked;
        owned_program.emplace();
    }
    TlxProgram& program = *owned_program;
    if (!LoadProgramFile(program, path)) return kExitBadInput;

    StopSignals stop_signals;
    WakeEvent finished;
    if (!stop_signals.Ok() || !finished.Ok()) {
        PrintError("cannot set up the event loop: " + SystemErrorText(errno));
        return kExitFailure;
    }
    if (const auto choice = parsed.LastOf({"--loop", "--no-loop"}))
        program.SetLoop(*choice == "--loop");
    if (program.EntryCount() == 0) {
        PrintError("nothing to run: '" + path + "' has no entries");
        return kExitNothingToRun;
    }

    // As the window at start-up: the output opens before the run. When it cannot be opened the
    // run goes on as the window's would, showing the changes without writing them.
    CliRelays relays(port_choice);
    relays.Connect();
    if (parsed.Has("--catch-up")) CatchUpRelays(program, relays);
    FiringPrinter printer(program, relays);
    program.SetOnStep([&printer](PatternWord pattern) { printer.OnStep(pattern); });
    program.SetOnFinished([&finished](TlxProgram&) { finished.Signal(); });

    // A stop asked for while a large file loaded: do not start at all.
    if (const int signal = stop_signals.Take()) return kSignalExitBase + signal;
    program.StartRun();
    printer.SetRunStart(program.RunStart());
    if (NothingScheduled(program)) {
        program.StopRun();
        PrintError("nothing to run: every entry of '" + path +
                   "' lies in the past (a date already gone, or a time of day already passed "
                   "today)");
        return kExitNothingToRun;
    }

    PollLoop loop;
    loop.Watch(finished.Fd(), [&] {
        finished.Clear();
        loop.Quit(kExitOk);
    });
    loop.Watch(stop_signals.Fd(), [&] {
        if (const int signal = stop_signals.Take()) loop.Quit(kSignalExitBase + signal);
    });
    // Hot-plug, as the window answers the device-change notification: a board unplugged is
    // dropped and searched again, one plugged in is connected and sent the relay state.
    std::optional<UeventWatcher> hot_plug;
    if (relays.UsesUsbBoard()) {
        hot_plug.emplace();
        if (hot_plug->IsOpen()) {
            loop.Watch(hot_plug->Fd(), [&] {
                if (hot_plug->ReadPending()) relays.DeviceChange();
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
    return status;
}

}  // namespace

const Command kRunCommand = {
    "run",
    "run FILE [--loop | --no-loop] [--catch-up] [--port usb|lpt1|lpt2|lpt3|HEX|none]",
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
    "order, RELAYS the state of relays 1 to 8, 1 on and 0 off.\n"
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
    "\n"
    "Exit status:\n"
    "  0    the run has finished\n"
    "  2    bad usage, or FILE missing or unreadable\n"
    "  3    nothing to run: FILE has no entries, or every entry lies in the past\n"
    "  130  stopped by SIGINT (Ctrl+C); 143 stopped by SIGTERM. The relays keep their state.\n",
    Run,
};

}  // namespace lexaro::cli
