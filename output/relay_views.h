#pragma once

#include <optional>
#include <string>

#include "output/port_texts.h"
#include "scheduling/pattern.h"

namespace lexaro {

// What the relay output shows: the status strip, the status label Label4, the port selector
// ComboBox1 and the program grid. The window implements it; so do the command-line runner and
// the tests.
//
// RelayOutput calls these while it holds its lock, right after the value they show changed, so
// updates from the timer thread and the user-interface thread arrive in the order of the
// changes. They may be called on either thread. They must be cheap, must not block on another
// thread that may use the relay output, and must not call back into it: the window queues each
// update to its own thread.
class RelayViews {
  public:
    virtual ~RelayViews() = default;
    // The status strip shows bits 0 to 7 of the relay state.
    virtual void ShowRelayState(RelayWord state) = 0;
    // Label4.
    virtual void ShowPortLabel(const std::string& text) = 0;
    // Right after each ShowPortLabel: the output selected was found but cannot be used (its
    // label and remedy), or none when it is fine. Views that show nothing more ignore it.
    virtual void ShowPortProblem(const std::optional<PortProblem>& problem) { (void)problem; }
    // ComboBox1: item selected (its text shown), or kNoSelectorItem and text shown. Setting the
    // selector from here does not raise ComboBox1Change.
    virtual void ShowPortSelection(int item, const std::string& text) = 0;
    // The program grid is repainted, so the row of CurrentIndex is marked.
    virtual void RepaintGrid() = 0;
};

// Shows nothing.
class NoRelayViews final : public RelayViews {
  public:
    void ShowRelayState(RelayWord) override {}
    void ShowPortLabel(const std::string&) override {}
    void ShowPortSelection(int, const std::string&) override {}
    void RepaintGrid() override {}
};

}  // namespace lexaro
