#include "scheduling/tTProg.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <new>

#include "platform/event_pump.h"

namespace lexaro {
namespace {

constexpr int kCapacityStep = 64;

bool IsOneShotKind(StartValue start) {
    return start <= 0 || start > 1;
}

// An entry's first firing in a pass: an instant of elapsed time, and for a time of day or a
// date the local wall time it stands for.
struct FirstFiring {
    Nanoseconds elapsed = 0;
    Nanoseconds local = 0;
    bool wall = false;
    bool never = false;
};

}  // namespace

TlxProgram::TlxProgram(TimerPlatform& platform) : platform_(platform), Timer_(platform) {
    Timer_.SetEnabled(false);
    Timer_.SetInterval(0);
    Timer_.SetOnTimer([this](TRealTimer&) { Fire(); });
    Timer_.SetOnClockSet([this](TRealTimer&) { RefindWallTimes(); });
}

Nanoseconds TlxProgram::CurrentDueTime() const {
    std::lock_guard lock(mutex_);
    return CurrentDueTime_;
}

Nanoseconds TlxProgram::RunStartElapsed() const {
    std::lock_guard lock(mutex_);
    return RunStartElapsed_;
}

Nanoseconds TlxProgram::ElapsedOfLocal(Nanoseconds local) const {
    return platform_.Clock().Read().ElapsedOf(UtcFromLocal(local));
}

// The timer, the last member, is destroyed first: it stops and ends its thread, waiting for a
// firing under way, before the entries go.
TlxProgram::~TlxProgram() = default;

void TlxProgram::SetOnStep(StepEvent handler) {
    std::lock_guard lock(mutex_);
    OnStep = std::move(handler);
}

void TlxProgram::SetOnFinished(FinishedEvent handler) {
    std::lock_guard lock(mutex_);
    OnFinished = std::move(handler);
}

void TlxProgram::SetOnDaysWithoutEvent(DaysWithoutEventEvent handler) {
    std::lock_guard lock(mutex_);
    OnDaysWithoutEvent = std::move(handler);
}

std::optional<GeoLocation> TlxProgram::Location() const {
    std::lock_guard lock(mutex_);
    return Location_;
}

void TlxProgram::SetLocation(std::optional<GeoLocation> where) {
    std::lock_guard lock(mutex_);
    Location_ = where;
}

int TlxProgram::EntryCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(Entries.size());
}

int TlxProgram::Capacity() const {
    std::lock_guard lock(mutex_);
    return Capacity_;
}

ProgramEntry& TlxProgram::Entry(int row) const {
    std::lock_guard lock(mutex_);
    return *Entries.at(static_cast<size_t>(row));
}

ProgramEntry& TlxProgram::Append() {
    std::lock_guard lock(mutex_);
    const int row = static_cast<int>(Entries.size());
    // Capacity counts slots in steps of 64; the row storage itself grows geometrically, since
    // reserving exactly 64 more each time would copy all rows again for every 64 appended.
    if (row >= Capacity_) Capacity_ += kCapacityStep;
    auto entry = std::make_unique<ProgramEntry>();
    entry->Ordinal = row;
    entry->Row = row;
    Entries.push_back(std::move(entry));
    return *Entries.back();
}

void TlxProgram::WaitForFiring(std::unique_lock<std::mutex>& lock, const ProgramEntry* entry) {
    if (Timer_.OnTimerThread()) return;  // called from OnStep itself
    WaitPumpingEvents(lock, firing_done_,
                      [this, entry] { return !InFlight_ || (entry && InFlight_ != entry); });
}

void TlxProgram::Unlink(ProgramEntry* e) {
    if (!e->Scheduled) return;
    if (Current == e) Current = e->Next;
    if (Head == e) Head = e->Next;
    if (e->Prev) e->Prev->Next = e->Next;
    if (e->Next) e->Next->Prev = e->Prev;
    e->Next = nullptr;
    e->Prev = nullptr;
    e->Scheduled = false;
}

void TlxProgram::RenumberFrom(int row) {
    for (size_t r = static_cast<size_t>(row); r < Entries.size(); ++r)
        Entries[r]->Row = static_cast<int>(r);
}

void TlxProgram::Delete(int row) {
    std::unique_lock lock(mutex_);
    if (row < 0 || row >= static_cast<int>(Entries.size())) return;
    ProgramEntry* e = Entries[static_cast<size_t>(row)].get();
    WaitForFiring(lock, e);
    Unlink(e);
    Entries.erase(Entries.begin() + row);
    RenumberFrom(row);
}

void TlxProgram::Clear() {
    // No entries, no run: a run under way ends here, as a stop ends it.
    if (Running_.exchange(false)) Timer_.SetEnabled(false);
    std::unique_lock lock(mutex_);
    WaitForFiring(lock, nullptr);
    Entries.clear();
    Entries.shrink_to_fit();
    Capacity_ = 0;
    Head = nullptr;
    Current = nullptr;
}

void TlxProgram::Sort() {
    std::lock_guard lock(mutex_);
    if (Entries.size() < 2) return;
    // The rows move; the entries (and so the time-ordered list) stay where they are. Keys are
    // read once into one array, so a large program sorts without visiting every entry at every
    // comparison.
    struct SortItem {
        double key;
        std::int32_t ordinal;
        ProgramEntry* entry;
    };
    std::vector<SortItem> items;
    items.reserve(Entries.size());
    for (auto& e : Entries) items.push_back({SortKey(e->Start), e->Ordinal, e.release()});
    std::sort(items.begin(), items.end(), [](const SortItem& a, const SortItem& b) {
        if (a.key != b.key) return a.key < b.key;
        return a.ordinal < b.ordinal;
    });
    for (size_t i = 0; i < items.size(); ++i) Entries[i].reset(items[i].entry);
    RenumberFrom(0);
}

void TlxProgram::Reset() {
    Running_ = false;
    Timer_.SetEnabled(false);
    // A firing under way has set its row already, or finds Running cleared and sets nothing.
    std::lock_guard lock(mutex_);
    CurrentIndex_ = 0;
}

void TlxProgram::Rebuild(const ClockReading& now) {
    if (Entries.empty()) return;
    RunStart_ = LocalDateTimeFromUtc(now.utc);
    RunStartElapsed_ = now.elapsed;
    Head = nullptr;
    time_order_.Clear();
    const bool past_tomorrow = PastTimesOfDayTomorrow_;
    for (auto& entry : Entries) {
        ProgramEntry* e = entry.get();
        const StartValue start = e->Start;
        FirstFiring first;
        e->NextDayKnown = false;
        const StartKind kind = e->Sun.load().IsSet() ? StartKind::skTimeOfDay : StartKindOf(start);
        switch (kind) {
            case StartKind::skOffset:
                first.elapsed = now.elapsed + NanosecondsFromSeconds(-start);
                break;
            case StartKind::skTimeOfDay:
                first.wall = true;
                first.never = !FirstDailyFiring(e, now, past_tomorrow, first.local, first.elapsed);
                break;
            case StartKind::skDateTime:
                first.wall = true;
                first.never = LiesBeyondDates(start);
                first.local = LocalNanosecondsFromDateTime(start);
                if (!first.never) first.elapsed = now.ElapsedOf(UtcFromLocal(first.local));
                break;
        }
        e->Count.store(0, std::memory_order_relaxed);
        e->FireTime = e->SeriesStart = first.elapsed;
        e->SeriesInterval = 0;
        e->SeriesRepeats = 0;
        e->SeriesLocal = first.local;
        e->WallDue = first.wall;
        e->Skipped = 0;
        // Entries that lie before the run start (a past date, a time of day gone by today)
        // are left out of this pass, and so are dates past the last a program can name.
        e->Scheduled = !first.never && first.elapsed >= now.elapsed;
        if (e->Scheduled) time_order_.Add(e, first.elapsed);
    }
    Head = time_order_.Thread();
}

bool TlxProgram::FirstDailyFiring(ProgramEntry* e, const ClockReading& now, bool past_tomorrow,
                                  Nanoseconds& local, Nanoseconds& elapsed) {
    const std::int64_t today = LocalDayOf(LocalFromUtc(now.utc));
    const WeekdaySet days = e->Days;
    const SunTime sun = e->Sun;
    if (sun.IsSet()) {
        // Without a place there is no event to fire at.
        if (!Location_) return false;
        SunDay found = NextSunDay(sun, days, *Location_, today);
        ReportDaysWithoutEvent(e, found);
        // Gone by today: left out of the pass, or tomorrow's (see SetPastTimesOfDayTomorrow).
        if (found.day && found.utc < now.utc && past_tomorrow) {
            found = NextSunDay(sun, days, *Location_, *found.day + 1);
            ReportDaysWithoutEvent(e, found);
        }
        if (!found.day) return false;
        e->SeriesDay = *found.day;
        local = LocalFromUtc(found.utc);
        elapsed = now.ElapsedOf(found.utc);
        return true;
    }
    // A time of day: today's, or on the first day after today that its days allow.
    const Nanoseconds time_of_day =
        LocalNanosecondsFromDateTime(e->Start) - LocalNanosecondsFromDateTime(0);
    std::int64_t day = NextAllowedDay(days, today);
    local = Nanoseconds{day} * kNanosecondsPerDay + time_of_day;
    if (past_tomorrow && UtcFromLocal(local) < now.utc) {
        const std::int64_t next = NextAllowedDay(days, day + 1);
        local += (next - day) * kNanosecondsPerDay;
        day = next;
    }
    e->SeriesDay = day;
    elapsed = now.ElapsedOf(UtcFromLocal(local));
    return true;
}

void TlxProgram::ReportDaysWithoutEvent(const ProgramEntry* e, const SunDay& found) {
    if (found.missing_first && OnDaysWithoutEvent)
        OnDaysWithoutEvent(e->Row, *found.missing_first, found.missing_last);
}

const SunDay& TlxProgram::NextSunDayOf(ProgramEntry* e) {
    if (!e->NextDayKnown) {
        e->NextDay =
            Location_ ? NextSunDay(e->Sun, e->Days, *Location_, e->SeriesDay + 1) : SunDay{};
        e->NextDayKnown = true;
        ReportDaysWithoutEvent(e, e->NextDay);
    }
    return e->NextDay;
}

bool TlxProgram::RepeatsBeforeNextDay(ProgramEntry* e, Nanoseconds step) {
    const Nanoseconds repeat = step != e->SeriesInterval
                                   ? e->FireTime + step
                                   : e->SeriesStart + (e->SeriesRepeats + 1) * e->SeriesInterval;
    const SunDay& next = NextSunDayOf(e);
    return !next.day || repeat < platform_.Clock().Read().ElapsedOf(next.utc);
}

void TlxProgram::ScheduleNextSunDay(ProgramEntry* e) {
    const SunDay next = NextSunDayOf(e);
    if (!next.day) {
        Current = e->Next;  // no such event within a year: done for this pass
        return;
    }
    // Each day's firing starts the entry's repeats afresh.
    e->Count = 0;
    e->SeriesDay = *next.day;
    e->NextDayKnown = false;
    e->SeriesLocal = LocalFromUtc(next.utc);
    e->FireTime = e->SeriesStart = platform_.Clock().Read().ElapsedOf(next.utc);
    e->SeriesInterval = 0;
    e->SeriesRepeats = 0;
    e->WallDue = true;
    Reschedule(e);
}

void TlxProgram::RefindWallTimes() {
    {
        std::lock_guard lock(mutex_);
        if (!Running_ || !Current) return;
        const ClockReading now = platform_.Clock().Read();
        // The entries still to fire, from Current on; those before it are done for the pass.
        std::vector<ProgramEntry*> waiting;
        for (ProgramEntry* e = Current; e; e = e->Next) {
            if (e->WallDue)
                e->FireTime = e->SeriesStart = now.ElapsedOf(UtcFromLocal(e->SeriesLocal));
            waiting.push_back(e);
        }
        // Stable: entries due together keep their order.
        std::stable_sort(
            waiting.begin(), waiting.end(),
            [](const ProgramEntry* a, const ProgramEntry* b) { return a->FireTime < b->FireTime; });
        ProgramEntry* prev = Current->Prev;
        for (ProgramEntry* e : waiting) {
            e->Prev = prev;
            e->Next = nullptr;
            (prev ? prev->Next : Head) = e;
            prev = e;
        }
        Current = waiting.front();
        // Under the lock, as ArmFor: a new run cannot have begun meanwhile.
        Timer_.SetFireTime(ArmedFor_ = Current->FireTime);
    }
}

void TlxProgram::StartRun() {
    Nanoseconds first_fire_time = 0;
    {
        std::lock_guard lock(mutex_);
        if (Entries.empty()) return;
        Running_ = true;
        ++Run_;
        RunError_[0] = '\0';
    }
    Timer_.SetInterval(0);
    Timer_.SetEnabled(true);
    {
        std::lock_guard lock(mutex_);
        Rebuild(platform_.Clock().Read());
        Current = Head;
        if (!Current) return;  // nothing scheduled: running with nothing to fire
        first_fire_time = ArmedFor_ = Current->FireTime;
    }
    Timer_.SetFireTime(first_fire_time);
}

void TlxProgram::StopRun() {
    Running_ = false;
    Timer_.SetEnabled(false);
}

void TlxProgram::Step() {
    PatternWord pattern;
    StepEvent handler;
    {
        std::lock_guard lock(mutex_);
        const int count = static_cast<int>(Entries.size());
        int index = CurrentIndex_ + 1;
        if (index >= count) index = 0;
        CurrentIndex_ = index;
        if (count == 0 || !OnStep) return;
        pattern = Entries[static_cast<size_t>(index)]->Pattern;
        handler = OnStep;
    }
    handler(pattern);
}

void TlxProgram::Reschedule(ProgramEntry* e) {
    ProgramEntry* n = e->Next;
    if (!n || !(n->FireTime < e->FireTime)) return;  // stays current: fires first again
    Current = n;
    if (Head == e) Head = n;
    if (e->Prev) e->Prev->Next = e->Next;
    n->Prev = e->Prev;
    e->Next = nullptr;
    e->Prev = nullptr;
    // Every entry up to n fires before e now, so the walk may start at n.
    InsertByTime(Head, e, n);
}

void TlxProgram::Fire() {
    Firing firing;
    {
        std::lock_guard lock(mutex_);
        if (!Running_) return;
        firing = TakeFiring();
    }
    if (firing.apply) {
        try {
            RaiseOnStep(firing.pattern);
        } catch (...) {
            // A handler that fails ends the run with its reason, never the timer silently.
            FailRun(firing.run);
            return;
        }
    }
    if (firing.finished) {
        EndRun(firing.run);
    } else {
        ArmFor(firing.run, firing.next_fire_time);
    }
}

TlxProgram::Firing TlxProgram::TakeFiring() {
    Firing firing;
    firing.run = Run_;
    ProgramEntry* e = Current;
    if (e && e->FireTime > ArmedFor_) {
        // The entry the timer was armed for was deleted; wait for the one now current.
        firing.next_fire_time = ArmedFor_ = e->FireTime;
        return firing;
    }
    if (e) {
        firing.apply = true;
        firing.pattern = e->Pattern;
        if (e->Skipped % 2 == 1) firing.pattern = AppliedTwice(firing.pattern);
        e->Skipped = 0;
        CurrentIndex_ = e->Row;
        CurrentDueTime_ = e->FireTime;
        ScheduleNextFiring(e);
        InFlight_ = e;
    }
    if (!Current && Loop_) {
        Rebuild(platform_.Clock().Read());
        Current = Head;
    }
    firing.finished = !Current;
    if (Current) firing.next_fire_time = ArmedFor_ = Current->FireTime;
    return firing;
}

void TlxProgram::ScheduleNextFiring(ProgramEntry* e) {
    const double interval = e->Interval;
    const std::int32_t iterations = e->Iterations;
    const bool sun_entry = e->Sun.load().IsSet();
    const Nanoseconds step = interval > 0 ? NanosecondsFromSeconds(interval) : 0;
    if (interval > 0 && (iterations == 0 || iterations > e->Count) &&
        (!sun_entry || RepeatsBeforeNextDay(e, step))) {
        // Repeat: counted from the series' first fire time, not from now. A changed interval
        // starts a new series at the firing just made. The count stops at its largest value: a
        // repeat without limit every millisecond passes it in 25 days.
        if (e->Count < INT32_MAX) e->Count = e->Count + 1;
        if (step != e->SeriesInterval) {
            e->SeriesLocal += e->FireTime - e->SeriesStart;
            e->SeriesStart = e->FireTime;
            e->SeriesRepeats = 0;
            e->SeriesInterval = step;
        }
        ++e->SeriesRepeats;
        e->FireTime = e->SeriesStart + e->SeriesRepeats * e->SeriesInterval;
        e->WallDue = false;
        if (SkipHorizon_) {
            // A sun entry's repeats end at its next day's firing.
            std::optional<Nanoseconds> before;
            if (sun_entry && NextSunDayOf(e).day)
                before = platform_.Clock().Read().ElapsedOf(NextSunDayOf(e).utc);
            SkipRepeats(e, before);
        }
        Reschedule(e);
    } else if (sun_entry) {
        ScheduleNextSunDay(e);
    } else if (IsOneShotKind(e->Start)) {
        Current = e->Next;  // done for this pass
    } else {
        // A time of day: again on the next day its days allow, at the local time it was meant
        // for, whatever change of offset lies between; after repeats (which run on elapsed
        // time) at the wall time the last of them came.
        const ClockReading now = platform_.Clock().Read();
        const Nanoseconds last =
            e->FireTime == e->SeriesStart ? e->SeriesLocal : LocalFromUtc(now.UtcOf(e->FireTime));
        const std::int64_t next_day = NextAllowedDay(e->Days, e->SeriesDay + 1);
        e->SeriesLocal = last + (next_day - e->SeriesDay) * kNanosecondsPerDay;
        e->SeriesDay = next_day;
        e->FireTime = e->SeriesStart = now.ElapsedOf(UtcFromLocal(e->SeriesLocal));
        e->SeriesRepeats = 0;
        e->WallDue = true;
        if (SkipHorizon_ && e->Days == kEveryDay) SkipDays(e);
        Reschedule(e);
    }
}

std::optional<Nanoseconds> TlxProgram::SkipLimit(const ProgramEntry* e) const {
    // An entry due at the same moment as its next one fires first (see Reschedule).
    Nanoseconds limit = *SkipHorizon_ - 1;
    if (e->Next && e->Next->FireTime < limit) limit = e->Next->FireTime;
    if (e->FireTime > limit) return std::nullopt;
    return limit;
}

void TlxProgram::SkipRepeats(ProgramEntry* e, std::optional<Nanoseconds> before) {
    auto limit = SkipLimit(e);
    if (limit && before && *before - 1 < *limit) limit = *before - 1;
    if (!limit || e->FireTime > *limit) return;
    // The last repeat at or before the limit, within the iterations left.
    Nanoseconds skip = (*limit - e->FireTime) / e->SeriesInterval;
    const std::int32_t iterations = e->Iterations;
    if (iterations > 0) {
        const Nanoseconds left = iterations - e->Count;
        if (skip > left) skip = left;
    }
    if (skip <= 0) return;
    e->SeriesRepeats += static_cast<std::int64_t>(skip);
    e->Skipped += static_cast<std::int64_t>(skip);
    const Nanoseconds count = e->Count + skip;
    e->Count = count > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(count);
    e->FireTime = e->SeriesStart + e->SeriesRepeats * e->SeriesInterval;
}

void TlxProgram::SkipDays(ProgramEntry* e) {
    const auto limit = SkipLimit(e);
    if (!limit) return;
    // A day less than the limit allows, as a day on the wall clock is not always 24 hours: the
    // days left fire one by one.
    const Nanoseconds days = (*limit - e->FireTime) / kNanosecondsPerDay - 1;
    if (days <= 0) return;
    e->SeriesLocal += days * kNanosecondsPerDay;
    e->SeriesDay += static_cast<std::int64_t>(days);
    e->FireTime = e->SeriesStart = ElapsedOfLocal(e->SeriesLocal);
    e->Skipped += static_cast<std::int64_t>(days);
}

void TlxProgram::RaiseOnStep(PatternWord pattern) {
    // Cleared even when the handler throws, so that a Delete waiting for it goes on.
    struct FiringDone {
        TlxProgram& program;
        ~FiringDone() {
            {
                std::lock_guard lock(program.mutex_);
                program.InFlight_ = nullptr;
            }
            program.firing_done_.notify_all();
        }
    } firing_done{*this};
    if (OnStep) OnStep(pattern);
}

void TlxProgram::ArmFor(std::uint64_t run, Nanoseconds fire_time) {
    std::lock_guard lock(mutex_);
    // A StopRun (and perhaps a new StartRun) on the other thread meanwhile ended this run. The
    // same or a past fire time makes the timer fire again at once, so entries due together fire
    // one after another.
    if (Running_ && Run_ == run) Timer_.SetFireTime(fire_time);
}

void TlxProgram::EndRun(std::uint64_t run) {
    {
        std::lock_guard lock(mutex_);
        if (Run_ != run) return;  // a new run began meanwhile: this one is long over
    }
    if (OnFinished) OnFinished(*this);
    std::lock_guard lock(mutex_);
    if (Run_ != run) return;
    Running_ = false;
    Timer_.SetEnabled(false);  // on the timer thread: returns at once
}

void TlxProgram::FailRun(std::uint64_t run) {
    const char* reason = "unknown error";
    try {
        throw;
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
    }
    {
        std::lock_guard lock(mutex_);
        if (Run_ != run) return;
        std::strncpy(RunError_.data(), reason, RunError_.size() - 1);
    }
    EndRun(run);
}

std::string TlxProgram::RunError() const {
    std::lock_guard lock(mutex_);
    return RunError_.data();
}

std::vector<int> TlxProgram::TimeOrder() const {
    std::lock_guard lock(mutex_);
    std::vector<int> rows;
    for (const ProgramEntry* e = Head; e; e = e->Next) rows.push_back(e->Row);
    return rows;
}

bool TlxProgram::NothingScheduled() const {
    std::lock_guard lock(mutex_);
    return Running_ && !Current && !Head;
}

int TlxProgram::CurrentRow() const {
    std::lock_guard lock(mutex_);
    return Current ? Current->Row : -1;
}

}  // namespace lexaro
