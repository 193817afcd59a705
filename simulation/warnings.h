#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "simulation/simulator.h"

namespace lexaro {

// Something a dry run shows that the user most likely did not mean.
struct ProgramWarning {
    enum class Kind { kNeverFires, kLeftOn, kConflict };
    Kind kind;
    std::vector<int> rows;  // 0-based
    RelayWord relays = 0;   // the relays concerned (left on, or in conflict)
    std::string text;       // one line, rows counted from 1
};

// Collects, firing by firing, what the warnings need: which rows fired, and which rows fired
// at one moment with actions on a relay whose outcome depends on their order.
class WarningCheck {
  public:
    explicit WarningCheck(const ProgramValues& program);

    // Every firing of the run, in order.
    void Add(const SimulatedFiring& firing);
    std::vector<ProgramWarning> Warnings(const SimulationResult& result) const;

  private:
    struct Conflict {
        RelayWord relays = 0;
        DateTime first = 0;
        std::size_t moments = 0;
        DateTime last_moment = -1;
    };
    struct MomentFiring {
        int row;
        PatternWord pattern;
    };

    const ProgramValues& program_;
    std::vector<std::size_t> fired_;  // firings per row
    DateTime moment_ = -1;
    std::vector<MomentFiring> at_moment_;
    std::map<std::pair<int, int>, Conflict> conflicts_;
};

// The relays on whose state the order of two patterns applied together decides.
RelayWord ConflictingRelays(PatternWord a, PatternWord b);
// "1, 3 and 8"
std::string RelayList(RelayWord relays);

}  // namespace lexaro
