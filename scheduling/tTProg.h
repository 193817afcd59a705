#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "scheduling/program_entry.h"
#include "scheduling/realtimer.h"
#include "scheduling/time_order.h"

namespace lexaro {

// A time program: the rows of state-change entries, and their run in real time. For a run the
// program threads a time-ordered list through the entries, arms its timer for the first one,
// and on every timer event applies the entry that is due (OnStep), works out that entry's next
// firing, moves on and re-arms the timer. When nothing is left it loops or ends the run.
//
// Rows are edited on the user-interface thread; firing runs on the timer thread. One lock guards
// the rows, the time-ordered list and the run state; OnStep and OnFinished are raised without
// it, so a slow output never blocks an edit.
class TlxProgram {
  public:
    using StepEvent = std::function<void(PatternWord pattern)>;
    using FinishedEvent = std::function<void(TlxProgram& sender)>;
    // Days (local day counts, first to last) on which a sun entry did not fire because the sun
    // did not reach its event (polar day or night); weekdays the entry does not fire on lie
    // between them.
    using DaysWithoutEventEvent =
        std::function<void(int row, std::int64_t first_day, std::int64_t last_day)>;

    explicit TlxProgram(TimerPlatform& platform = SystemTimerPlatform());
    ~TlxProgram();
    TlxProgram(const TlxProgram&) = delete;
    TlxProgram& operator=(const TlxProgram&) = delete;

    // Assign before the first run. OnStep is raised on the timer thread for every firing (with
    // CurrentIndex already naming the fired row) and on the caller's thread by Step.
    void SetOnStep(StepEvent handler);
    // Raised on the timer thread when a run ends by itself, before Running is cleared; also
    // when a handler of OnStep threw, which ends the run (RunError then says why).
    void SetOnFinished(FinishedEvent handler);
    // Raised where a sun entry's next firing is looked for (StartRun's thread or the timer
    // thread), under the program's lock: a handler records, and never calls the program.
    void SetOnDaysWithoutEvent(DaysWithoutEventEvent handler);

    // A new entry at row EntryCount - 1 with the defaults (offset 0, no repeat, keep all).
    ProgramEntry& Append();
    // Removes a row; rows outside 0..EntryCount-1 are ignored. Once it returns, the entry will
    // not fire (a firing of it under way is waited for).
    void Delete(int row);
    // Removes every entry; a run under way ends (its timer is stopped first).
    void Clear();
    // Orders the rows by SortKey of their Start, then by Ordinal.
    void Sort();
    void Reset();
    void StartRun();
    void StopRun();
    // Applies the row after CurrentIndex (in row order) at once.
    void Step();

    int EntryCount() const;
    int Capacity() const;
    // The entry at a row; it keeps its address until deleted or cleared.
    ProgramEntry& Entry(int row) const;
    bool Running() const { return Running_.load(); }
    int CurrentIndex() const { return CurrentIndex_.load(); }
    // When the entry of the last scheduled firing was due (its FireTime as it fired, on the
    // clock's elapsed time), so a handler of OnStep can tell how late the firing came.
    Nanoseconds CurrentDueTime() const;
    // The pass's start: its local date-time, and its instant on the clock's elapsed time.
    DateTime RunStart() const { return RunStart_.load(); }
    Nanoseconds RunStartElapsed() const;
    // Why the last run ended on an error (an exception from OnStep); empty when it did not.
    std::string RunError() const;
    bool Loop() const { return Loop_.load(); }
    void SetLoop(bool loop) { Loop_.store(loop); }
    // The place whose solar events sun entries fire at; none until one is set. Read at the
    // start of each pass.
    std::optional<GeoLocation> Location() const;
    void SetLocation(std::optional<GeoLocation> where);
    // Off (the default): a time of day already gone by at a pass's start is left out of that
    // pass. On: it waits for the same time tomorrow, as if the program had been running all
    // along (a run that catches up after a restart).
    void SetPastTimesOfDayTomorrow(bool on) { PastTimesOfDayTomorrow_.store(on); }
    // For a dry run that needs only where the relays end up, before the instant horizon (of
    // the clock's elapsed time): an entry that would fire again and again (a repeat, a time of
    // day day after day) with no other entry in between fires only the last of those firings
    // before the next entry or the horizon, with the pattern that all of them together apply.
    // Set before StartRun.
    void SetSkipRepeatsBefore(std::optional<Nanoseconds> horizon) { SkipHorizon_ = horizon; }

    // The rows of the time-ordered list from Head, and the row of Current (-1 for none).
    std::vector<int> TimeOrder() const;
    int CurrentRow() const;
    // StartRun scheduled nothing: the run is on, but every entry lies before its start. Entries
    // that have fired stay in the time-ordered list, so a run that has fired its last entry does
    // not count. Constant time.
    bool NothingScheduled() const;

    TRealTimer& Timer() { return Timer_; }
    const LocalClock& Clock() const { return platform_.Clock(); }

    // The display key of Start: offsets by their seconds, days shifted by 10000.
    static double SortKey(StartValue v) { return v > 0 ? v + 10000.0 : -v; }

  private:
    // What one timer event does, worked out under the lock and carried out without it.
    struct Firing {
        std::uint64_t run = 0;  // the run it belongs to
        bool apply = false;     // raise OnStep with pattern
        PatternWord pattern = 0;
        bool finished = false;  // the run ends; otherwise re-arm for next_fire_time
        Nanoseconds next_fire_time = 0;
    };

    void Fire();
    // Fire's steps under the lock: CurrentIndex, the entry's next firing, the next Current.
    Firing TakeFiring();
    // The fired entry's next firing (repeat, tomorrow or done) and the next Current.
    void ScheduleNextFiring(ProgramEntry* e);
    // SetSkipRepeatsBefore's work on an entry that will fire next again (repeats only before
    // the given instant, when there is one).
    void SkipRepeats(ProgramEntry* e, std::optional<Nanoseconds> before = std::nullopt);
    void SkipDays(ProgramEntry* e);
    // A time of day's or a sun entry's first firing in a pass; false when it has none.
    bool FirstDailyFiring(ProgramEntry* e, const ClockReading& now, bool past_tomorrow,
                          Nanoseconds& local, Nanoseconds& elapsed);
    // A sun entry's next day of firing, looked for once per day.
    const SunDay& NextSunDayOf(ProgramEntry* e);
    // Whether a sun entry's next repeat comes before its next day's firing.
    bool RepeatsBeforeNextDay(ProgramEntry* e, Nanoseconds step);
    // A sun entry moves on to its next day's firing, or is done for the pass.
    void ScheduleNextSunDay(ProgramEntry* e);
    void ReportDaysWithoutEvent(const ProgramEntry* e, const SunDay& found);
    // The latest instant to which the entry may skip: the horizon or its next entry.
    std::optional<Nanoseconds> SkipLimit(const ProgramEntry* e) const;
    void RaiseOnStep(PatternWord pattern);
    void ArmFor(std::uint64_t run, Nanoseconds fire_time);
    void EndRun(std::uint64_t run);
    void Rebuild(const ClockReading& now);
    // The wall clock was stepped: the wall times still to come are found again on the elapsed
    // clock, the list re-ordered and the timer re-armed. On the timer thread.
    void RefindWallTimes();
    // The instant on the clock's elapsed time that a local wall time names now.
    Nanoseconds ElapsedOfLocal(Nanoseconds local) const;
    // Ends the run after OnStep threw the exception under way, keeping its text.
    void FailRun(std::uint64_t run);
    // Fire's step for an entry that is due again: moves it behind the entries that now come
    // before it, or keeps it current when none does.
    void Reschedule(ProgramEntry* e);
    void Unlink(ProgramEntry* e);
    void RenumberFrom(int row);
    // Waits (letting the event loop turn, see event_pump.h) until the given entry, or any entry
    // when none, is not being applied on the timer thread.
    void WaitForFiring(std::unique_lock<std::mutex>& lock, const ProgramEntry* entry);

    TimerPlatform& platform_;
    StepEvent OnStep;
    FinishedEvent OnFinished;
    DaysWithoutEventEvent OnDaysWithoutEvent;

    mutable std::mutex mutex_;
    std::condition_variable firing_done_;
    std::vector<std::unique_ptr<ProgramEntry>> Entries;
    int Capacity_ = 0;
    ProgramEntry* Head = nullptr;
    ProgramEntry* Current = nullptr;
    // The moment the timer was last armed for. Firing keeps Current's FireTime at or before it;
    // only a Delete of the entry it was armed for moves Current to a later entry, and the timer
    // event meant for the deleted entry then re-arms for that one instead of firing it early.
    Nanoseconds ArmedFor_ = 0;
    // Counts the runs started; a firing of an earlier run neither re-arms nor ends the new one.
    std::uint64_t Run_ = 0;
    // Why the run ended on an error: a fixed buffer, as memory may have run out.
    std::array<char, 256> RunError_{};
    // The entry whose OnStep is being raised on the timer thread.
    const ProgramEntry* InFlight_ = nullptr;
    TimeOrderBuilder time_order_;

    std::atomic<bool> Loop_{false};
    std::optional<GeoLocation> Location_;  // under mutex_
    std::atomic<bool> Running_{false};
    std::atomic<int> CurrentIndex_{0};
    Nanoseconds CurrentDueTime_ = 0;
    Nanoseconds RunStartElapsed_ = 0;
    std::atomic<DateTime> RunStart_{0};
    std::atomic<bool> PastTimesOfDayTomorrow_{false};
    std::optional<Nanoseconds> SkipHorizon_;

    // Last, so that it is destroyed first: its thread ends before anything it calls into goes.
    TRealTimer Timer_;
};

}  // namespace lexaro
