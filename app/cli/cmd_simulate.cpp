// lexaro-cli simulate: a dry run of the program of a file, printed at once.

#include <cstdio>
#include <string>
#include <vector>

#include "app/cli/cli_options.h"
#include "app/cli/commands.h"
#include "app/cli/firing_line.h"
#include "app/cli/json_line.h"
#include "app/cli/run_report.h"
#include "app/cli/span_options.h"
#include "scheduling/tTProg.h"
#include "simulation/local_time_text.h"
#include "simulation/simulator.h"
#include "simulation/warnings.h"

namespace lexaro::cli {
namespace {

// Gives the reason name for the JSON end event; any end not listed, kNothingScheduled included, is
// named "nothing to run".
const char* EndReason(SimulationEnd end) {
    switch (end) {
        case SimulationEnd::kFinished:
            return "finished";
        case SimulationEnd::kSpanOver:
            return "span over";
        case SimulationEnd::kNoProgress:
            return "no progress";
        default:
            return "nothing to run";
    }
}

// Gives the kind name for a JSON warning event; any kind other than the three listed is named
// "conflict".
const char* WarningKind(ProgramWarning::Kind kind) {
    switch (kind) {
        case ProgramWarning::Kind::kNeverFires:
            return "never fires";
        case ProgramWarning::Kind::kLeftOn:
            return "left on";
        case ProgramWarning::Kind::kNoSolarEvent:
            return "no solar event";
        default:
            return "conflict";
    }
}

// What the dry run writes: on standard output the firings, as text columns or, with --json, as
// the firing events of run --json; the warnings and the span simulated go to standard error as
// text, or to standard output as events with --json. Lines go out in large blocks: a year of
// firings is half a million lines.
class DryRunWriter {
  public:
    // The output form is fixed for the writer's whole life, so firings, warnings and the end all
    // come out in the same form.
    explicit DryRunWriter(bool json) : json_(json) {}

    // The firing's 0-based row is reported 1-based, so row 0 is written as 1; a text line reads
    // "2.000 1 10000000 2026-12-24 18:00:02.000".
    void Add(const SimulatedFiring& f) {
        if (json_) {
            // The firing's seconds fill both of the first two fields of the report, since a
            // simulated firing comes exactly when it is due.
            const FiringReport firing{f.seconds, f.seconds, f.row + 1, f.pattern, f.relays, {}};
            buffer_ += FiringJson(firing).String("at", FormatLocalDateTime(f.at)).Text();
        } else {
            AppendFiringColumns(buffer_, f.seconds, f.row + 1, f.relays);
            buffer_ += ' ';
            AppendLocalDateTime(buffer_, f.at);
        }
        buffer_ += '\n';
        // The block goes out once the buffer holds 65536 bytes or more, so a year of firings takes
        // a few large writes instead of one per line.
        if (buffer_.size() >= kBlock) Flush();
    }

    // rows: 1-based; none for a warning about no row in particular. relays: those concerned.
    void Warning(const char* kind, const std::vector<int>& rows, RelayWord relays,
                 const std::string& text) {
        // In text form a warning goes to stderr at once, unbuffered; in JSON it is buffered after
        // the firings, ahead of the end event.
        if (!json_) {
            PrintError("warning: " + text);
            return;
        }
        // The row list is built by hand: a comma goes in only once the text holds more than "[",
        // so rows {2, 5} give "[2,5]" and no rows give "[]".
        std::string row_list = "[";
        for (const int row : rows)
            row_list += (row_list.size() > 1 ? "," : "") + std::to_string(row);
        Line(JsonObject()
                 .String("event", "warning")
                 .String("kind", kind)
                 .Raw("rows", row_list + "]")
                 .String("relays", RelaysText(relays))
                 .String("text", text));
    }

    // The end of a dry run that got as far as simulating; returns the exit status.
    int Ended(const SimulationResult& r) {
        // In text form the summary goes to stderr and the status is 0, since the firings were
        // flushed and checked earlier.
        if (!json_) {
            PrintError(EndText(r));
            return kExitOk;
        }
        Line(JsonObject()
                 .String("event", "end")
                 .Integer("status", kExitOk)
                 .String("reason", EndReason(r.end))
                 .String("from", FormatLocalDateTime(r.from))
                 .String("until", FormatLocalDateTime(r.until))
                 .Integer("firings", static_cast<long long>(r.firings)));
        // The end event is the last thing buffered, so this flush also decides the exit status: 1
        // when stdout fails.
        return Flush() ? kExitOk : kExitFailure;
    }

    // An end without a dry run (FILE unreadable, nothing to run); returns status.
    int Ended(int status, const char* reason) {
        // The result of the flush is ignored here: the status passed in is returned as it is,
        // whether or not the event was written.
        if (json_) {
            Line(JsonObject()
                     .String("event", "end")
                     .Integer("status", status)
                     .String("reason", reason));
            Flush();
        }
        return status;
    }

    // False when standard output could not be written.
    bool Flush() {
        // The result of fwrite is not checked itself; a failed write sets the stream's error flag,
        // which ferror reports below.
        if (!buffer_.empty()) std::fwrite(buffer_.data(), 1, buffer_.size(), stdout);
        buffer_.clear();
        return std::fflush(stdout) == 0 && !std::ferror(stdout);
    }

  private:
    // 1 << 16 is 65536 bytes.
    static constexpr std::size_t kBlock = 1 << 16;

    // For example, one firing with the run finished gives "FROM to UNTIL: 1 firing; the run ends
    // there".
    static std::string EndText(const SimulationResult& r) {
        const std::string span = FormatLocalDateTime(r.from) + " to " +
                                 FormatLocalDateTime(r.until) + ": " + std::to_string(r.firings) +
                                 (r.firings == 1 ? " firing" : " firings");
        switch (r.end) {
            case SimulationEnd::kFinished:
                return span + "; the run ends there";
            case SimulationEnd::kSpanOver:
                return span + "; the run goes on";
            default:
                return span;
        }
    }

    // Only appends to the buffer; nothing is written until the next Flush.
    void Line(const JsonObject& object) {
        buffer_ += object.Text();
        buffer_ += '\n';
    }

    bool json_;
    std::string buffer_;
};

int Simulate(const Arguments& args) {
    const ParsedArguments parsed = ParseArguments(args, {{"--loop", false},
                                                         {"--no-loop", false},
                                                         {"--from", true},
                                                         {"--for", true},
                                                         {"--json", false}});
    if (!parsed.error.empty()) return UsageError(kSimulateCommand, parsed.error);
    SpanOptions span;
    std::string error;
    // The span options are checked before FILE is loaded, so a bad --from or --for is reported
    // even when FILE is missing.
    if (!ReadSpanOptions(parsed, span, error)) return UsageError(kSimulateCommand, error);
    // The writer exists before loading so that a load failure can still end with a JSON end event.
    DryRunWriter out(parsed.Has("--json"));
    ProgramValues values;
    if (const auto status = LoadDryRunProgram(kSimulateCommand, parsed, values)) {
        // Bad usage ends before any report, as for run.
        if (parsed.operands.size() != 1) return *status;
        // Any other failure ends with an end event whose reason is "nothing to run" for status 3
        // and "error" for every other status.
        return out.Ended(*status, *status == kExitNothingToRun ? "nothing to run" : "error");
    }
    const std::string& path = parsed.operands[0];

    SimulationOptions options;
    options.from = span.from;
    options.span_seconds = span.span_seconds;
    // The warning check sees every firing through the same callback as the writer, so its warnings
    // cover exactly the firings printed.
    WarningCheck check(values);
    const SimulationResult result =
        lexaro::Simulate(values, options, [&](const SimulatedFiring& f) {
            out.Add(f);
            check.Add(f);
        });
    // Every firing is flushed before any message, so messages on stderr follow the firings; the
    // result is kept and checked after the nothing-scheduled case.
    const bool written = out.Flush();
    // This case comes before the write check, so status 3 wins over a failed write to stdout.
    if (result.end == SimulationEnd::kNothingScheduled) {
        PrintError("nothing to run: every entry of '" + path + "' lies before " +
                   FormatLocalDateTime(result.from) +
                   " (a date already gone, or a time of day already passed that day)");
        return out.Ended(kExitNothingToRun, "nothing to run");
    }
    if (!written) {
        PrintError("cannot write the firings to standard output");
        return kExitFailure;
    }
    // no_progress_row is 0-based like the firing rows and is reported 1-based; no relays are named
    // for this warning.
    if (result.end == SimulationEnd::kNoProgress)
        out.Warning("no progress", {result.no_progress_row + 1}, 0,
                    "stopped at " + FormatLocalDateTime(result.until) + ": row " +
                        std::to_string(result.no_progress_row + 1) +
                        " fires again and again without time passing (a loop whose entries all "
                        "fire at its start, or a repeat interval too short for the clock); a "
                        "real run would do the same for ever");
    // The rows of each warning are 0-based and are shifted to 1-based before they are written.
    for (const ProgramWarning& w : check.Warnings(result)) {
        std::vector<int> rows;
        for (const int row : w.rows) rows.push_back(row + 1);
        out.Warning(WarningKind(w.kind), rows, w.relays, w.text);
    }
    // A status other than 0 comes only from the final flush in JSON form.
    const int status = out.Ended(result);
    if (status != kExitOk) PrintError("cannot write the firings to standard output");
    return status;
}

}  // namespace

// The help text splices in the shared span options between its own lines, since
// LEXARO_SPAN_OPTIONS_HELP is written next to the literals around it.
const Command kSimulateCommand = {
    "simulate",
    "simulate FILE [--from DATETIME] [--for DURATION] [--loop | --no-loop] [--json]",
    "dry-run the program of FILE and print every firing at once",
    "Runs the program of FILE through the scheduler on a simulated clock and prints at once\n"
    "every firing a real run started at --from would make, as 'run' prints it, followed by\n"
    "the firing's local date and time:\n"
    "\n"
    "  SECONDS ROW RELAYS DATE TIME      e.g.  2.000 1 10000000 2026-12-24 18:00:02.000\n"
    "\n"
    "Times of day and dates behave as they would from that start, a daylight-saving change\n"
    "included; the relays start off. No output is touched. Afterwards standard error shows\n"
    "warnings (entries that never fire, relays left on when the run ends, entries firing\n"
    "together with conflicting actions on a relay, days on which a sun entry does not fire\n"
    "for want of its event) and the span simulated.\n"
    "\n"
    "Options:\n" LEXARO_SPAN_OPTIONS_HELP
    "  --loop             start the program over when its last entry has fired\n"
    "  --no-loop          end the run when its last entry has fired\n"
    "                     (without either, the file's looping line decides; the last\n"
    "                     one given counts)\n"
    "  --json             one JSON object per line instead: the firing events of 'run --json'\n"
    "                     with the local date and time added (at), then warning events (kind,\n"
    "                     rows, relays, text) and an end event (status, reason, from, until,\n"
    "                     firings)\n"
    "\n"
    "Exit status:\n"
    "  0    done: the run ended, or the span is over\n"
    "  1    standard output could not be written\n"
    "  2    bad usage, or FILE missing or unreadable\n"
    "  3    nothing to run: FILE has no entries, or every entry lies before the start\n",
    Simulate,
};

}  // namespace lexaro::cli
