/*
 * Coalesces view updates from any thread. Each Show call stores the latest value, the relay state
 * in an atomic and the texts under texts_mutex_. It then sets a bit in pending_, and Request wakes
 * the UI thread only when scheduled_ was false. Flush takes all pending bits at once, passes the
 * current values to the matching targets and starts the single-shot frame timer. FrameEnded clears
 * scheduled_ and flushes again at once if bits arrived during the frame.
 */
#include "ui/QtRelayViews.h"

namespace lexaro {

namespace {

constexpr int kFrameMs = 16;

}  // namespace

QtRelayViews::QtRelayViews(QObject* parent) : QObject(parent), wake_([this] { Flush(); }) {
    frame_.setSingleShot(true);
    frame_.setInterval(kFrameMs);
    connect(&frame_, &QTimer::timeout, this, &QtRelayViews::FrameEnded);
}

void QtRelayViews::SetTargets(Targets targets) {
    targets_ = std::move(targets);
}

void QtRelayViews::ShowRelayState(RelayWord state) {
    relay_state_.store(state);
    Request(kState);
}

void QtRelayViews::ShowPortLabel(const std::string& text) {
    {
        std::lock_guard lock(texts_mutex_);
        port_label_ = QString::fromStdString(text);
        // A new port label drops any earlier problem, so the shown text falls back to port_label_.
        problem_label_.clear();
        problem_remedy_.clear();
    }
    Request(kLabel);
}

void QtRelayViews::ShowPortProblem(const std::optional<PortProblem>& problem) {
    // An empty problem leaves the current problem texts in place; only ShowPortLabel clears them.
    if (!problem) return;
    {
        std::lock_guard lock(texts_mutex_);
        problem_label_ = QString::fromStdString(problem->label);
        problem_remedy_ = QString::fromStdString(problem->remedy);
    }
    Request(kLabel);
}

void QtRelayViews::ShowPortSelection(int item, const std::string& text) {
    {
        std::lock_guard lock(texts_mutex_);
        selector_item_ = item;
        selector_text_ = QString::fromStdString(text);
    }
    Request(kSelection);
}

void QtRelayViews::RepaintGrid() {
    Request(kGrid);
}

// A flush is queued only when none is queued or waiting for its frame to end; the flag is
// cleared by the UI thread once the frame is over, after which it looks for work again.
void QtRelayViews::Request(unsigned what) {
    pending_.fetch_or(what);
    if (!scheduled_.exchange(true)) wake_.Signal();
}

void QtRelayViews::Flush() {
    // Taking the bits with exchange(0) means a request arriving during this flush sets a fresh
    // bit, which FrameEnded finds.
    const unsigned what = pending_.exchange(0);
    flush_count_.fetch_add(1);
    if ((what & kState) && targets_.show_relay_state) {
        targets_.show_relay_state(relay_state_.load());
    }
    if (what & (kLabel | kSelection)) {
        QString label, remedy, text;
        int item;
        {
            std::lock_guard lock(texts_mutex_);
            // While a problem is set, its label takes the place of the port label.
            label = problem_label_.isEmpty() ? port_label_ : problem_label_;
            remedy = problem_remedy_;
            item = selector_item_;
            text = selector_text_;
        }
        if ((what & kLabel) && targets_.show_port_label) targets_.show_port_label(label, remedy);
        if ((what & kSelection) && targets_.show_port_selection) {
            targets_.show_port_selection(item, text);
        }
    }
    if ((what & kGrid) && targets_.repaint_grid) targets_.repaint_grid();
    frame_.start();
}

void QtRelayViews::FrameEnded() {
    scheduled_.store(false);
    // If another thread set scheduled_ in the meantime, its wake already carries the flush, so
    // only one flush runs for the frame.
    if (pending_.load() != 0 && !scheduled_.exchange(true)) Flush();
}

}  // namespace lexaro
