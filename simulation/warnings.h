#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "simulation/simulator.h"

namespace lexaro {

// Something a dry run shows that the user most likely did not mean.
struct ProgramWarning {
    enum class Kind { kNeverFires, kLeftOn, kConflict, kNoSolarEvent };
    Kind kind;
    std::vector<int> rows;  // 0-based
    RelayWord relays = 0;   // the relays concerned (left on, or in conflict)
    std::string text;       // one line, rows counted from 1
};

// Collects, firing by firing, what the warnings need: which rows fired, and which rows fired
// at one moment with actions on a relay whose outcome depends on their order. The work is
// linear in the firings: per relay and moment the rows acting on it, not every pair of rows.
class WarningCheck {
  public:
    explicit WarningCheck(const ProgramValues& program);

    // Every firing of the run, in order.
    void Add(const SimulatedFiring& firing);
    // Rows that never fired, rows firing together with conflicting actions (at most
    // kMostConflictWarnings of them, then one warning counting the rest), relays left on, and
    // each run of days on which a sun entry did not fire for want of its event.
    std::vector<ProgramWarning> Warnings(const SimulationResult& result) const;

    static constexpr std::size_t kMostConflictWarnings = 20;

  private:
    // The rows that acted on one relay at the current moment, and whether their actions differ.
    struct RelayAtMoment {
        std::vector<int> rows;
        RelayAction first = raUnchanged;
        bool differ = false;
    };
    using MomentActions = std::array<RelayAtMoment, kRelayCount>;
    // Per set of rows in conflict (in row order): on which relays, when first, how many moments.
    struct Conflict {
        RelayWord relays = 0;
        DateTime first = 0;
        std::size_t moments = 0;
    };
    using Conflicts = std::map<std::vector<int>, Conflict>;

    static void FoldMoment(MomentActions& actions, DateTime moment, Conflicts& conflicts);

    const ProgramValues& program_;
    std::vector<std::size_t> fired_;  // firings per row
    DateTime moment_ = -1;
    MomentActions at_moment_;
    Conflicts conflicts_;
};

// The relays on whose state the order of two patterns applied together decides.
RelayWord ConflictingRelays(PatternWord a, PatternWord b);
// "1, 3 and 8"
std::string RelayList(RelayWord relays);

}  // namespace lexaro
