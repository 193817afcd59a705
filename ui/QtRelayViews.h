#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "output/relay_views.h"
#include "ui/CrossThreadWake.h"

namespace lexaro {

// The window's part of the relay views. Any thread may call in; the values are kept in atomics
// (or under a small lock) and one queued call carries them to the UI thread. Updates are
// coalesced: at most one flush per frame (16 ms), each showing the latest values, so a program
// firing every millisecond costs the UI thread about 60 flushes a second and never makes the
// timer thread wait.
class QtRelayViews final : public QObject, public RelayViews {
  public:
    struct Targets {
        std::function<void(RelayWord)> show_relay_state;
        // The label's text, and what to do when it names a problem (empty otherwise).
        std::function<void(const QString& text, const QString& remedy)> show_port_label;
        std::function<void(int item, const QString& text)> show_port_selection;
        std::function<void()> repaint_grid;
    };

    // Lives on the thread that creates it (the UI thread).
    explicit QtRelayViews(QObject* parent = nullptr);
    // The window's controls; set before the first update arrives.
    void SetTargets(Targets targets);

    void ShowRelayState(RelayWord state) override;
    void ShowPortLabel(const std::string& text) override;
    void ShowPortProblem(const std::optional<PortProblem>& problem) override;
    void ShowPortSelection(int item, const std::string& text) override;
    void RepaintGrid() override;

    // Flushes queued so far on the UI thread (tests and the frame timer).
    int FlushCount() const { return flush_count_.load(); }

  private:
    enum Pending : unsigned { kState = 1, kLabel = 2, kSelection = 4, kGrid = 8 };
    void Request(unsigned what);
    void Flush();
    void FrameEnded();

    Targets targets_;
    std::atomic<unsigned> pending_{0};
    // A flush is queued, or a frame since the last one has not ended yet.
    std::atomic<bool> scheduled_{false};
    std::atomic<RelayWord> relay_state_{0};
    std::mutex texts_mutex_;
    QString port_label_;
    // The problem's label and remedy in place of port_label_; empty when there is none.
    QString problem_label_;
    QString problem_remedy_;
    int selector_item_ = 0;
    QString selector_text_;
    QTimer frame_;
    std::atomic<int> flush_count_{0};
    CrossThreadWake wake_;
};

}  // namespace lexaro
