#include "timeline/timeline_run.h"

#include "simulation/local_time_text.h"

namespace lexaro {

TimelineRun DryRunTimeline(const ProgramValues& program, const SimulationOptions& options) {
    TimelineBuilder builder(options.from, options.initial_relays);
    WarningCheck check(program);
    TimelineRun run;
    run.result = Simulate(program, options, [&](const SimulatedFiring& f) {
        builder.Add(f);
        check.Add(f);
    });
    DateTime until = run.result.until;
    if (run.result.end != SimulationEnd::kSpanOver)
        until += until > run.result.from ? (until - run.result.from) * 0.05 : kOneSecond;
    run.timeline = builder.Finish(until);
    // The simulated clock may stand a little off the start given (it goes through UTC and
    // back): the span begins where the run began.
    run.timeline.from = run.result.from;
    run.warnings = check.Warnings(run.result);
    return run;
}

std::string TimelineTitle(const std::string& name, DateTime from, DateTime until) {
    const std::string start = FormatLocalDateTime(from);
    std::string end = FormatLocalDateTime(until);
    // The end's date only when it is another day: the title must fit over a narrow view.
    const std::size_t date_length = end.find(' ');
    if (date_length != std::string::npos &&
        end.compare(0, date_length + 1, start, 0, date_length + 1) == 0)
        end.erase(0, date_length + 1);
    return name + ": " + start + " to " + end + " (" + FormatDuration((until - from) * 86400.0) +
           ")";
}

}  // namespace lexaro
