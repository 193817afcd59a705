#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/cli/json_line.h"
#include "scheduling/pattern.h"

namespace lexaro::cli {

// One firing as lexaro-cli run reports it.
struct FiringReport {
    double seconds = 0;  // since the run started (the first pass's start)
    double due = 0;      // when the entry was due, in the same count
    int row = 0;         // from 1, in sorted order
    PatternWord pattern = 0;
    RelayWord state = 0;  // after the firing
    // When it fired on the wall clock (UTC), for run's JSON field "wall"; none in a dry run.
    std::optional<Nanoseconds> wall;
};

class ReportOutput;

// What lexaro-cli run writes on standard output, as whole lines handed to a ReportOutput; every
// call comes on the main thread.
class RunReport {
  public:
    virtual ~RunReport() = default;
    // timing: the timer thread's class, "real-time priority 10" or "normal priority (...)".
    virtual void Started(const std::string& file, bool loop, const std::string& port,
                         const std::string& timing) = 0;
    virtual void Fired(const FiringReport& firing) = 0;
    virtual void OutputChanged(const std::string& label, bool connected) = 0;
    // The output did not take the state of a firing (its error box went to stderr); label and
    // connected are the output's status now.
    virtual void WriteFailed(const FiringReport& firing, const std::string& label,
                             bool connected) = 0;
    // --catch-up set the relays to state, as row (from 1) left them at the local time at.
    virtual void CaughtUp(RelayWord state, int row, const std::string& at) = 0;
    // reason: "finished", "signal", "nothing to run" or "error"; signal is 0 unless one ended it;
    // message, when not empty, says what the error was.
    virtual void Ended(int status, const std::string& reason, int signal,
                       const std::string& message) = 0;
    // The line that says that count lines gave way because the reader fell behind.
    virtual std::string DroppedLine(std::uint64_t count) const = 0;
};

// "2.000 1 10000000" per firing and nothing else: the form people read.
std::unique_ptr<RunReport> MakeTextRunReport(ReportOutput& output);
// One JSON object per line for every event, for scripts and monitoring.
std::unique_ptr<RunReport> MakeJsonRunReport(ReportOutput& output);

// The object of the event "firing", as run --json writes it; simulate --json adds to it.
Json FiringJson(const FiringReport& firing);

// Relays 1 to 8 as eight characters, 1 on and 0 off.
std::string RelaysText(RelayWord state);

}  // namespace lexaro::cli
