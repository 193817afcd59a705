/*
 * Turns what a dry run recorded into one-line warnings for the user. WarningCheck::Add takes each
 * SimulatedFiring in run order. It counts firings per row and, per relay, gathers the rows acting
 * on it at the current moment. When a firing's time differs from the last one, it folds that
 * moment into a map of conflicts keyed by row set. Warnings is called after the run with its
 * SimulationResult and folds a copy of the still open last moment. It then emits, in this order,
 * never-fires, conflict, no-sun-event and left-on warnings, with rows and relays counted from 1 in
 * the text.
 */
#include "simulation/warnings.h"

#include <algorithm>
#include <cstdio>

#include "simulation/local_time_text.h"

namespace lexaro {
namespace {

std::string TimeOfDayText(StartValue v) {
    // Zero-padded hours:minutes:seconds.milliseconds, so parts 7, 5, 0 and 30 read "07:05:00.030".
    const TimeParts p = SplitTimeOfDay(v);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", p.hours, p.minutes, p.seconds,
                  p.milliseconds);
    return buffer;
}

std::string RowText(int row) {
    // Rows are 0-based everywhere in the code and 1-based for the user, so row 0 reads "row 1".
    return "row " + std::to_string(row + 1);
}

// "2026-12-21" of a local day count.
std::string DateText(std::int64_t local_day) {
    constexpr double kDayOf1970 = 25569;  // 1970-01-01 counted from 1899-12-30
    // Local day 0 becomes day 25569 of the formatter's count and prints as 1970-01-01
    // 00:00:00.000. The first ten characters are the date alone.
    return FormatLocalDateTime(static_cast<double>(local_day) + kDayOf1970).substr(0, 10);
}

// "row 3 (sunset \u22120:30) does not fire from 2026-11-28 to 2027-01-14: no sunset on those
// days"
std::string NoSolarEventText(const EntryValues& e, const DaysWithoutEvent& d) {
    const std::string event(SolarEventName(e.sun.event));
    std::string text = RowText(d.row) + " (" + SunDisplayText(e.sun) + ") does not fire ";
    // A run of a single day gets the singular wording; otherwise both end days are named, and both
    // are included.
    if (d.first_day == d.last_day)
        return text + "on " + DateText(d.first_day) + ": no " + event + " that day";
    return text + "from " + DateText(d.first_day) + " to " + DateText(d.last_day) + ": no " +
           event + " on those days";
}

std::string NeverFiresText(const EntryValues& e, int row, bool loop, const SimulationResult& r) {
    // The run's start is passed as both moments; a result before r.from is an entry the scheduler
    // places before the start, as EndsByItself also judges it.
    const DateTime first = FirstFireTime(e.start, r.from, r.from);
    // Only a date-time beyond the dates or before the start, and a plain time of day already
    // passed, get a specific reason. Offsets, sun entries and everything else fall through to the
    // generic text that names r.until.
    switch (StartKindOf(e.start)) {
        case StartKind::skDateTime:
            if (LiesBeyondDates(e.start))
                return RowText(row) + " never fires: its date lies beyond 9999-12-31";
            if (first < r.from)
                return RowText(row) + " never fires: its date " + FormatLocalDateTime(first) +
                       " lies before the start";
            break;
        case StartKind::skTimeOfDay:
            // A sun entry is not judged by its stored time of day; it takes the generic text.
            if (e.sun.IsSet()) break;
            if (first < r.from)
                return RowText(row) + " never fires: its time of day " + TimeOfDayText(e.start) +
                       " had passed when the run started, and " +
                       (loop ? "no pass within the span starts before it on a later day"
                             : "a run that does not loop schedules it only on its first day");
            break;
        case StartKind::skOffset:
            break;
    }
    return RowText(row) + " does not fire within the span (until " + FormatLocalDateTime(r.until) +
           ")";
}

// "rows 1 and 2", "rows 1, 2 and 3"; past kMostRowsNamed "rows 1, 2, ..., 8 and 92 more"
std::string RowsText(const std::vector<int>& rows) {
    constexpr std::size_t kMostRowsNamed = 8;
    // Rows {0, 1, 2} give "rows 1, 2 and 3"; ten rows give "rows 1, 2, 3, 4, 5, 6, 7, 8 and 2
    // more", with no inner "and" because named is below the size.
    const std::size_t named = rows.size() > kMostRowsNamed ? kMostRowsNamed : rows.size();
    std::string text = "rows";
    for (std::size_t i = 0; i < named; ++i) {
        text += i == 0 ? " " : i + 1 == named && named == rows.size() ? " and " : ", ";
        text += std::to_string(rows[i] + 1);
    }
    if (named < rows.size()) text += " and " + std::to_string(rows.size() - named) + " more";
    return text;
}

// "relay 1", "relays 1 and 3"
std::string RelaysText(RelayWord relays) {
    // relays & (relays - 1) clears the lowest set bit, so it is nonzero only when two or more
    // relays are set: 0b101 gives "relays 1 and 3", 0b100 gives "relay 3".
    return std::string("relay") + (relays & (relays - 1) ? "s " : " ") + RelayList(relays);
}

}  // namespace

RelayWord ConflictingRelays(PatternWord a, PatternWord b) {
    RelayWord relays = 0;
    for (int i = 0; i < kRelayCount; ++i) {
        const RelayAction x = GetRelayAction(a, i);
        const RelayAction y = GetRelayAction(b, i);
        // Two toggles, or two equal settings, give the same state in either order.
        if (x != y && x != raUnchanged && y != raUnchanged) relays |= RelayWord(1u << i);
    }
    return relays;
}

std::string RelayList(RelayWord relays) {
    std::vector<std::string> numbers;
    // Bit i is relay i + 1, so 0b11 gives "1 and 2"; a zero word gives an empty string.
    for (int i = 0; i < kRelayCount; ++i)
        if (relays >> i & 1) numbers.push_back(std::to_string(i + 1));
    std::string text;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) text += i + 1 == numbers.size() ? " and " : ", ";
        text += numbers[i];
    }
    return text;
}

WarningCheck::WarningCheck(const ProgramValues& program)
    : program_(program), fired_(program.entries.size(), 0) {}

void WarningCheck::Add(const SimulatedFiring& firing) {
    // A row outside the program's entries is not counted here, yet its actions still take part in
    // conflicts below.
    if (firing.row >= 0 && static_cast<std::size_t>(firing.row) < fired_.size())
        ++fired_[static_cast<std::size_t>(firing.row)];
    // moment_ starts at -1, so the first firing folds an empty set of actions that adds nothing. A
    // moment closes only when a firing at another time arrives.
    if (firing.at != moment_) {
        FoldMoment(at_moment_, moment_, conflicts_);
        moment_ = firing.at;
    }
    for (int i = 0; i < kRelayCount; ++i) {
        const RelayAction action = GetRelayAction(firing.pattern, i);
        if (action == raUnchanged) continue;
        RelayAtMoment& relay = at_moment_[static_cast<std::size_t>(i)];
        // The first row's action is the reference; any later row acting otherwise marks the relay.
        // The same row may be pushed twice; FoldMoment removes the repeat.
        if (relay.rows.empty())
            relay.first = action;
        else if (action != relay.first)
            relay.differ = true;
        relay.rows.push_back(firing.row);
    }
}

// Two toggles, or two equal settings, give the same state in either order: a relay is in
// conflict at a moment when the rows acting on it did not all do the same. Relays with the
// same rows in conflict make one conflict.
void WarningCheck::FoldMoment(MomentActions& actions, DateTime moment, Conflicts& conflicts) {
    std::map<std::vector<int>, RelayWord> at_moment;
    for (int i = 0; i < kRelayCount; ++i) {
        RelayAtMoment& relay = actions[static_cast<std::size_t>(i)];
        if (relay.differ) {
            std::vector<int>& rows = relay.rows;
            // Sorting and removing repeats make the key the same however the rows fired: rows 2,
            // 1, 2 become {1, 2}.
            std::sort(rows.begin(), rows.end());
            rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
            // Relays acted on by the same rows merge into one word. Relays 0 and 2 both with rows
            // {1, 2} give key {1, 2} with 0b101.
            at_moment[std::move(rows)] |= RelayWord(1u << i);
        }
        // Kept allocated: most moments see the same few rows again.
        relay.rows.clear();
        relay.first = raUnchanged;
        relay.differ = false;
    }
    for (auto& [rows, relays] : at_moment) {
        // Row sets accumulate over moments. Rows {1, 2} conflicting on relay 0 at 18:00 and on
        // relay 1 at 18:05 end with relays 0b11, first 18:00 and two moments.
        Conflict& c = conflicts[rows];
        if (c.moments == 0) c.first = moment;
        c.relays |= relays;
        ++c.moments;
    }
}

std::vector<ProgramWarning> WarningCheck::Warnings(const SimulationResult& result) const {
    using Kind = ProgramWarning::Kind;
    std::vector<ProgramWarning> warnings;
    for (std::size_t row = 0; row < fired_.size(); ++row) {
        if (fired_[row] > 0) continue;
        const int r = static_cast<int>(row);
        warnings.push_back({Kind::kNeverFires,
                            {r},
                            0,
                            NeverFiresText(program_.entries[row], r, program_.loop, result)});
    }
    // The last moment is never closed by Add, since no later firing came. A copy is folded so this
    // const call leaves the collected state as it was.
    Conflicts conflicts = conflicts_;
    MomentActions last_moment = at_moment_;
    FoldMoment(last_moment, moment_, conflicts);
    std::size_t listed = 0;
    RelayWord unlisted_relays = 0;
    // The map orders row sets lexicographically, so the listed ones are those with the lowest
    // rows. With 23 sets, 20 are listed and one summary says "and 3 more sets", carrying the OR of
    // the rest's relays.
    for (const auto& [rows, c] : conflicts) {
        if (listed == kMostConflictWarnings) {
            unlisted_relays |= c.relays;
            continue;
        }
        ++listed;
        std::string text = RowsText(rows) + " fire together at " + FormatLocalDateTime(c.first);
        if (c.moments > 1) text += " (and " + std::to_string(c.moments - 1) + " more times)";
        text += " with conflicting actions on " + RelaysText(c.relays) + ": the row order decides";
        warnings.push_back({Kind::kConflict, rows, c.relays, text});
    }
    if (conflicts.size() > listed) {
        warnings.push_back({Kind::kConflict,
                            {},
                            unlisted_relays,
                            "and " + std::to_string(conflicts.size() - listed) +
                                " more sets of rows fire together with conflicting actions on " +
                                RelaysText(unlisted_relays) + " (not listed)"});
    }
    for (const DaysWithoutEvent& d : result.days_without_event) {
        // Day runs naming a row outside the entries are skipped, since their entry text could not
        // be built.
        if (d.row < 0 || static_cast<std::size_t>(d.row) >= program_.entries.size()) continue;
        warnings.push_back(
            {Kind::kNoSolarEvent,
             {d.row},
             0,
             NoSolarEventText(program_.entries[static_cast<std::size_t>(d.row)], d)});
    }
    const RelayWord on = result.final_relays & 0xFF;
    // Only a run that ended as kFinished gets this warning; a run stopped by the span, the firing
    // limit or no progress does not.
    if (result.end == SimulationEnd::kFinished && on) {
        warnings.push_back({Kind::kLeftOn,
                            {},
                            on,
                            std::string("relay") + (on & (on - 1) ? "s " : " ") + RelayList(on) +
                                (on & (on - 1) ? " are" : " is") +
                                " left on when the run ends at " +
                                FormatLocalDateTime(result.until)});
    }
    return warnings;
}

}  // namespace lexaro
