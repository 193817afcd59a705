#include "simulation/warnings.h"

#include <cstdio>

#include "simulation/local_time_text.h"

namespace lexaro {
namespace {

std::string TimeOfDayText(StartValue v) {
    const TimeParts p = SplitTimeOfDay(v);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", p.hours, p.minutes, p.seconds,
                  p.milliseconds);
    return buffer;
}

std::string RowText(int row) {
    return "row " + std::to_string(row + 1);
}

std::string NeverFiresText(const EntryValues& e, int row, bool loop, const SimulationResult& r) {
    const DateTime first = FirstFireTime(e.start, r.from, r.from);
    switch (StartKindOf(e.start)) {
        case StartKind::skDateTime:
            if (LiesBeyondDates(e.start))
                return RowText(row) + " never fires: its date lies beyond 9999-12-31";
            if (first < r.from)
                return RowText(row) + " never fires: its date " + FormatLocalDateTime(first) +
                       " lies before the start";
            break;
        case StartKind::skTimeOfDay:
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
    if (firing.row >= 0 && static_cast<std::size_t>(firing.row) < fired_.size())
        ++fired_[static_cast<std::size_t>(firing.row)];
    if (firing.at != moment_) {
        moment_ = firing.at;
        at_moment_.clear();
    }
    for (const MomentFiring& earlier : at_moment_) {
        if (earlier.row == firing.row) continue;
        const RelayWord relays = ConflictingRelays(earlier.pattern, firing.pattern);
        if (!relays) continue;
        const auto key = std::minmax(earlier.row, firing.row);
        Conflict& c = conflicts_[{key.first, key.second}];
        if (c.moments == 0) c.first = firing.at;
        c.relays |= relays;
        if (c.last_moment != firing.at) {
            c.last_moment = firing.at;
            ++c.moments;
        }
    }
    at_moment_.push_back({firing.row, firing.pattern});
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
    for (const auto& [rows, c] : conflicts_) {
        std::string text = "rows " + std::to_string(rows.first + 1) + " and " +
                           std::to_string(rows.second + 1) + " fire together at " +
                           FormatLocalDateTime(c.first);
        if (c.moments > 1) text += " (and " + std::to_string(c.moments - 1) + " more times)";
        text += " with conflicting actions on relay" +
                std::string(c.relays & (c.relays - 1) ? "s " : " ") + RelayList(c.relays) +
                ": the row order decides";
        warnings.push_back({Kind::kConflict, {rows.first, rows.second}, c.relays, text});
    }
    const RelayWord on = result.final_relays & 0xFF;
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
