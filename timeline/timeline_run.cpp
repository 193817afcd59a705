#include "timeline/timeline_run.h"

#include "simulation/local_time_text.h"

namespace lexaro {

namespace {

// A run that ended by itself is drawn a little beyond its last firing.
DateTime DrawnUntil(const SimulationResult& result) {
    DateTime until = result.until;
    if (result.end != SimulationEnd::kSpanOver)
        until += until > result.from ? (until - result.from) * 0.05 : kOneSecond;
    return until;
}

// One dry run drawn from view_from to view_until as it goes.
SimulationResult SketchRun(const ProgramValues& program, const SimulationOptions& options,
                           TimelineSketch& sketch) {
    RelayBarTracker bars(options.from, options.initial_relays);
    const auto add_bar = [&sketch](int relay, const TimelineBar& bar) {
        sketch.AddBar(relay, bar);
    };
    const SimulationResult result = Simulate(program, options, [&](const SimulatedFiring& f) {
        sketch.AddMark({f.at, f.row});
        bars.Add(f, add_bar);
    });
    bars.Finish(DrawnUntil(result), add_bar);
    return result;
}

}  // namespace

TimelinePicture DryRunPicture(const ProgramValues& program, const SimulationOptions& options,
                              const std::string& name, double width) {
    // Most long runs go on past their span: then the scale is known before they start.
    const DrySpan span = DrySpanOf(program, options);
    TimelinePicture picture;
    TimelineSketch sketch(width, span.from, span.until);
    picture.result = SketchRun(program, options, sketch);
    picture.until = DrawnUntil(picture.result);
    if (picture.result.from == span.from && picture.until == span.until) {
        picture.scene = sketch.Finish(TimelineTitle(name, span.from, span.until));
        return picture;
    }
    TimelineSketch again(width, picture.result.from, picture.until);
    picture.result = SketchRun(program, options, again);
    picture.scene = again.Finish(TimelineTitle(name, picture.result.from, picture.until));
    return picture;
}

TimelineRun DryRunTimeline(const ProgramValues& program, const SimulationOptions& options) {
    TimelineBuilder builder(options.from, options.initial_relays);
    WarningCheck check(program);
    TimelineRun run;
    run.result = Simulate(program, options, [&](const SimulatedFiring& f) {
        builder.Add(f);
        check.Add(f);
    });
    run.timeline = builder.Finish(DrawnUntil(run.result));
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
