// The editing commands of the program grid: adding, editing, deleting and shifting entries,
// the pattern keys, and keeping the selected entry selected across a sort.
#include <algorithm>
#include <cmath>

#include "scheduling/tTProg.h"
#include "ui/ProgramGrid.h"
#include "ui/lxTimeDlg.h"

namespace lexaro {
namespace {

// Up and Down with modifiers on an entry's start. An offset (stored negated) moves by the step
// and never passes the run start. A time of day or a date-time moves by the same number of
// seconds in the same sense (a positive step fires earlier, so the row moves up as an offset's
// would) and keeps its kind: a time of day runs round midnight like a clock, a date-time that
// would fall to 31 December 1899 or earlier stays where it is.
StartValue ShiftedStart(StartValue v, double step) {
    switch (StartKindOf(v)) {
        case StartKind::skOffset: {
            const double shifted = v + step;
            return shifted > 0 ? 0 : shifted;
        }
        case StartKind::skTimeOfDay: {
            // Midnight (1.0) counts from the day's start, so a step past it stays exact.
            double shifted = (v == 1 ? 0 : v) - step * kOneSecond;
            if (shifted <= 0) shifted += 1;
            if (shifted > 1) shifted -= 1;
            return shifted;
        }
        case StartKind::skDateTime: {
            const double shifted = v - step * kOneSecond;
            return shifted > 1 ? shifted : v;
        }
    }
    return v;
}

}  // namespace

void TProgramGrid::Edited() const {
    if (OnEdited) OnEdited();
}

void TProgramGrid::AddEntry() {
    if (program_ == nullptr || host_ == nullptr) return;
    SetRowCount(program_->EntryCount() + 1);
    ProgramEntry& entry = program_->Append();
    const TimeParts parts = host_->NewStart();
    StartValue start = -JoinSeconds(parts.hours, parts.minutes, parts.seconds, parts.milliseconds);
    // An entry added with a zero start takes the start of the last row, so that a row of
    // patterns for one moment can be added by Enter after Enter.
    const int count = program_->EntryCount();
    if (start == 0 && count >= 2) {
        // The same moment: a time of day's weekdays and sun event come along.
        const ProgramEntry& last = program_->Entry(count - 2);
        start = last.Start.load();
        entry.Days.store(last.Days.load());
        entry.Sun.store(last.Sun.load());
    }
    entry.Start.store(start);
    entry.Pattern.store(host_->NewPattern());
    SetRow(count - 1);
    SortAndReselect();
    Edited();
}

void TProgramGrid::EditSelected() {
    ProgramEntry* entry = SelectedEntry();
    if (entry == nullptr) return;
    TlxTimeDlg dialog(this);
    dialog.LoadStart(entry->Start.load());
    dialog.LoadInterval(entry->Interval.load());
    dialog.LoadIterations(entry->Iterations.load());
    dialog.LoadDays(entry->Days.load());
    dialog.LoadSun(entry->Sun.load());
    dialog.SetPlaceKnown(program_->Location().has_value());
    bool confirmed = false;
    const auto show = [&] { confirmed = run_dialog_(dialog); };
    if (host_ != nullptr) {
        host_->WithKeyboardOff(show);
    } else {
        show();
    }
    if (!confirmed) return;
    // The dialog was modal, but check that the entry is still the selected one before storing.
    if (SelectedEntry() != entry) return;
    entry->Start.store(dialog.ResultStart());
    entry->Interval.store(dialog.ResultInterval());
    entry->Iterations.store(dialog.ResultIterations());
    entry->Days.store(dialog.ResultDays());
    entry->Sun.store(dialog.ResultSun());
    SortAndReselect();
    Edited();
}

void TProgramGrid::DeleteSelected() {
    if (SelectedEntry() == nullptr) return;
    program_->Delete(row_);
    // The selection keeps its row number, or moves to the last row.
    SetRowCount(program_->EntryCount());
    update();
    Edited();
}

void TProgramGrid::ShiftStart(double step) {
    ProgramEntry* entry = SelectedEntry();
    if (entry == nullptr) return;
    const SunTime sun = entry->Sun.load();
    if (sun.IsSet()) {
        // An entry at a solar event fires at the event: the keys move its offset instead, in
        // whole seconds (a 50 ms step moves nothing), and in the same sense.
        const auto seconds = static_cast<std::int32_t>(std::lround(step));
        entry->Sun.store(
            {std::clamp(sun.offset_seconds - seconds, -kMaxSunOffsetSeconds, kMaxSunOffsetSeconds),
             sun.event});
    } else {
        entry->Start.store(ShiftedStart(entry->Start.load(), step));
    }
    SortAndReselect();
    Edited();
}

void TProgramGrid::SortAndReselect() {
    ProgramEntry* selected = SelectedEntry();
    if (selected == nullptr) return;
    selected->Mark = 1;
    program_->Sort();
    update();
    const int count = program_->EntryCount();
    for (int row = 0; row < count; ++row) {
        ProgramEntry& entry = program_->Entry(row);
        if (entry.Mark) {
            entry.Mark = 0;
            SetRow(row);
            return;
        }
    }
}

void TProgramGrid::ShowLoadedProject() {
    const int count = EntryCount();
    SetRowCount(count);
    int first = 0;
    for (int row = 0; row < count; ++row) {
        if (program_->Entry(row).Ordinal == 0) {
            first = row;
            break;
        }
    }
    SetRow(first);
    update();
}

void TProgramGrid::CutToOneRow() {
    SetRowCount(1);
    SetRow(0);
    update();
}

void TProgramGrid::PatternKey(QChar key) {
    ProgramEntry* entry = SelectedEntry();
    if (entry == nullptr || !key.isDigit()) return;
    PatternWord pattern = entry->Pattern.load();
    const int digit = key.digitValue();
    if (digit >= 1 && digit <= 8) {
        pattern = CycleRelay(pattern, digit - 1, true);
    } else if (digit == 9) {
        for (int i = 0; i < kRelayCount; ++i) pattern = CycleRelay(pattern, i, true);
    } else if (digit == 0) {
        pattern = UniformPattern(GetRelayAction(CycleRelay(pattern, 0, true), 0));
    }
    entry->Pattern.store(pattern);
    update();
    Edited();
}

}  // namespace lexaro
