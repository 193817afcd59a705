#include "simulation/simulator.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "scheduling/tTProg.h"
#include "simulation/simulated_machine.h"

namespace lexaro {

bool EndsByItself(const ProgramValues& program, DateTime from) {
    if (program.loop) return false;
    for (const EntryValues& e : program.entries) {
        if (e.sun.IsSet() && program.location) return false;
        const bool scheduled = FirstFireTime(e.start, from, from) >= from;
        if (!scheduled) continue;
        if (StartKindOf(e.start) == StartKind::skTimeOfDay) return false;
        if (e.interval > 0 && e.iterations == 0) return false;
    }
    return true;
}

DrySpan DrySpanOf(const ProgramValues& program, const SimulationOptions& options) {
    DrySpan span;
    span.from = SimulatedMachine(options.from).Clock().Now();
    const double seconds = options.span_seconds               ? *options.span_seconds
                           : EndsByItself(program, span.from) ? 1e300
                                                              : kDefaultSpanSeconds;
    span.until = span.from + seconds * kOneSecond;
    return span;
}

namespace {

// Watches the firings on the timer thread and decides when the dry run is over.
class DryRun {
  public:
    DryRun(TlxProgram& program, const SimulationOptions& options, Nanoseconds until,
           std::size_t most_firings_at_one_moment,
           const std::function<void(const SimulatedFiring&)>& on_firing)
        : program_(program),
          from_(options.from),
          from_elapsed_(program.Clock().Elapsed()),
          most_firings_(options.most_firings),
          until_(until),
          most_at_one_moment_(most_firings_at_one_moment),
          on_firing_(on_firing),
          relays_(options.initial_relays),
          last_at_(options.from) {}

    void OnStep(PatternWord pattern) {
        // Elapsed time, as a real run counts its seconds; the local date-time for display.
        const Nanoseconds now = program_.Clock().Elapsed();
        if (now >= until_) return Stop(SimulationEnd::kSpanOver);
        if (now == last_moment_) {
            if (++firings_at_moment_ > most_at_one_moment_) {
                no_progress_row_ = program_.CurrentIndex();
                return Stop(SimulationEnd::kNoProgress);
            }
        } else {
            last_moment_ = now;
            firings_at_moment_ = 1;
        }
        relays_ = ApplyPattern(relays_, pattern);
        ++firings_;
        last_at_ = program_.Clock().Now();
        on_firing_({last_at_, SecondsFromNanoseconds(now - from_elapsed_), program_.CurrentIndex(),
                    pattern, relays_});
        if (most_firings_ && firings_ >= *most_firings_) Stop(SimulationEnd::kFiringLimit);
    }

    void OnFinished() { Done(SimulationEnd::kFinished); }
    // On the timer thread, when its wait reached the span's end.
    void SpanOver() { Stop(SimulationEnd::kSpanOver); }

    SimulationResult Wait() {
        std::unique_lock lock(mutex_);
        done_changed_.wait(lock, [this] { return done_; });
        SimulationResult result;
        result.end = end_;
        result.from = from_;
        result.until = end_ == SimulationEnd::kSpanOver ? LocalDateTimeFromUtc(until_) : last_at_;
        result.final_relays = relays_;
        result.firings = firings_;
        result.no_progress_row = no_progress_row_;
        return result;
    }

  private:
    // From the timer thread: StopRun returns at once there, and no further firing comes.
    void Stop(SimulationEnd end) {
        program_.StopRun();
        Done(end);
    }

    void Done(SimulationEnd end) {
        std::lock_guard lock(mutex_);
        if (done_) return;  // the run ending after a stop keeps the stop's reason
        done_ = true;
        end_ = end;
        done_changed_.notify_all();
    }

    TlxProgram& program_;
    const DateTime from_;
    const Nanoseconds from_elapsed_;  // the simulated machine's elapsed time is its UTC
    const std::optional<std::size_t> most_firings_;
    const Nanoseconds until_;
    const std::size_t most_at_one_moment_;
    const std::function<void(const SimulatedFiring&)>& on_firing_;

    // Touched only on the timer thread until done_ is published.
    RelayWord relays_;
    DateTime last_at_;  // of the last firing
    std::size_t firings_ = 0;
    Nanoseconds last_moment_ = -kFarAway;
    std::size_t firings_at_moment_ = 0;
    int no_progress_row_ = -1;

    std::mutex mutex_;
    std::condition_variable done_changed_;
    bool done_ = false;
    SimulationEnd end_ = SimulationEnd::kFinished;
};

// The days without event the scheduler reports, from StartRun's thread and the timer thread.
class DaysWithoutEventLog {
  public:
    void Add(int row, std::int64_t first_day, std::int64_t last_day) {
        std::lock_guard lock(mutex_);
        days_.push_back({row, first_day, last_day});
    }
    // Those that begin before the end, each once (a loop's passes find them again).
    std::vector<DaysWithoutEvent> Within(Nanoseconds until_utc) {
        std::lock_guard lock(mutex_);
        const std::int64_t last_day = LocalDayOf(LocalFromUtc(until_utc));
        std::vector<DaysWithoutEvent> days;
        for (const DaysWithoutEvent& d : days_)
            if (d.first_day <= last_day) days.push_back(d);
        std::sort(days.begin(), days.end(), [](const auto& a, const auto& b) {
            return a.row != b.row ? a.row < b.row : a.first_day < b.first_day;
        });
        days.erase(std::unique(days.begin(), days.end()), days.end());
        return days;
    }

  private:
    std::mutex mutex_;
    std::vector<DaysWithoutEvent> days_;
};

}  // namespace

SimulationResult Simulate(const ProgramValues& values, const SimulationOptions& options,
                          const std::function<void(const SimulatedFiring&)>& on_firing) {
    SimulationResult result;
    result.from = result.until = options.from;
    result.final_relays = options.initial_relays;
    if (values.entries.empty()) return result;

    SimulatedMachine machine(options.from);
    TlxProgram program(machine);
    FillProgram(program, values);
    // The run's own start is what the scheduler sees.
    const DrySpan span = DrySpanOf(values, options);
    SimulationOptions run_options = options;
    run_options.from = span.from;
    // No further than the last date a program can hold.
    const Nanoseconds dates_end = UtcFromLocal(LocalNanosecondsFromDateTime(kFirstDayBeyondDates));
    const double span_seconds = options.span_seconds              ? *options.span_seconds
                                : EndsByItself(values, span.from) ? 1e300
                                                                  : kDefaultSpanSeconds;
    Nanoseconds until = machine.Clock().Elapsed() + NanosecondsFromSeconds(span_seconds);
    if (until > dates_end) until = dates_end;
    // Within one moment every entry fires at most twice: once in the pass that ends there and
    // once in the pass that a loop starts there.
    const std::size_t most_at_one_moment = 2 * values.entries.size() + 2;
    if (options.only_the_end) program.SetSkipRepeatsBefore(until);
    // The handlers own the watcher: a stop on the timer thread wakes Wait while that thread is
    // still in the firing, and may yet end the run as finished after it. The program's timer
    // thread ends before its handlers go, so the watcher outlives every call into it.
    const auto run =
        std::make_shared<DryRun>(program, run_options, until, most_at_one_moment, on_firing);
    // The span ends even when nothing fires on the way to its end.
    machine.SetEnd(until, [run] { run->SpanOver(); });
    program.SetOnStep([run](PatternWord pattern) { run->OnStep(pattern); });
    program.SetOnFinished([run](TlxProgram&) { run->OnFinished(); });
    const auto missing = std::make_shared<DaysWithoutEventLog>();
    program.SetOnDaysWithoutEvent([missing](int row, std::int64_t first, std::int64_t last) {
        missing->Add(row, first, last);
    });

    program.StartRun();
    if (program.NothingScheduled()) {
        program.StopRun();
        result.end = SimulationEnd::kNothingScheduled;
        return result;
    }
    result = run->Wait();
    program.StopRun();
    result.days_without_event = missing->Within(machine.Clock().Read().UtcOf(until));
    return result;
}

}  // namespace lexaro
