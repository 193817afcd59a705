#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "output/relay_output.h"
#include "timeline/timeline_run.h"

class QLabel;
class QListWidget;
class QPushButton;
class QTimer;

namespace lexaro {

class TlxProgram;
class TimelineCanvas;

// What the Timeline view reads of the window.
struct TimelineSource {
    TlxProgram* program = nullptr;
    // The relays as they are now: where a dry run from now starts.
    std::function<RelayWord()> relays;
    // The file of the program shown, for the title; empty: none.
    std::function<QString()> project_path;
    // Selects a row of the grid (a warning's row, on a double-click).
    std::function<void(int row)> select_row;
    // The export dialog: the chosen name, or none when cancelled.
    std::function<std::optional<QString>()> ask_export_name;
    // How an export that failed is reported; none: an error box.
    std::function<void(const QString& text)> show_error;
};

// The Timeline window: the next span of the loaded program, dry-run and drawn as lexaro-cli
// plot draws it, with the dry run's warnings listed below. It follows every change of the
// program at once (ProgramChanged), shows "now" moving during a run, and exports the part on
// view as SVG or PNG.
//
// Without a run the span starts now from the present relays; during a run it starts at the
// run's start from the relays as they were then, so that the picture matches the run. At most
// kMostFirings firings are drawn: the span ends at the last of them.
class CrossThreadWake;

class TimelineView : public QWidget {
  public:
    static constexpr std::size_t kMostFirings = 200000;
    static constexpr double kExportWidth = 1600;

    explicit TimelineView(TimelineSource source, QWidget* parent = nullptr);
    ~TimelineView() override;

    // The program's rows or loop flag changed: the picture is redone once the current command
    // is over (several changes in one command redo it once).
    void ProgramChanged();
    // A run has started from these relays, or has been stopped.
    void RunStarted(RelayWord relays_before);
    void RunStopped();
    // Redoes the dry run and the picture now.
    void Rebuild();
    // Redoes them off the UI thread; the newest result is shown when it arrives, results that
    // a later change superseded are dropped. Edits of the program come here.
    void RebuildInBackground();
    // Pictures shown so far (tests).
    int PicturesShown() const { return pictures_shown_; }

    TimelineCanvas& Canvas() { return *canvas_; }
    const TimelineRun& LastRun() const { return run_; }
    QListWidget& WarningList() { return *warnings_; }
    // Writes the part on view, kExportWidth pixels wide: SVG, or PNG for a name ending in
    // ".png". False with the reason in error when it cannot be written.
    bool ExportTo(const QString& path, QString& error) const;
    void ExportClick();
    // The file dialog of Export: an SVG or PNG name, or none when cancelled.
    static std::optional<QString> AskExportName(QWidget* parent);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    struct DryRunRequest {
        ProgramValues values;
        SimulationOptions options;
    };
    DryRunRequest MakeRequest();
    void Show(TimelineRun run, RelayWord start_relays);
    // On the UI thread: the background dry run's result, shown or dropped.
    void TakeBackgroundResult();
    RelayWord PresentRelays() const;
    void ShowWarnings();
    void Tick();

    TimelineSource source_;
    TimelineCanvas* canvas_ = nullptr;
    QListWidget* warnings_ = nullptr;
    QLabel* span_label_ = nullptr;
    QPushButton* whole_button_ = nullptr;
    QPushButton* export_button_ = nullptr;
    QTimer* rebuild_timer_ = nullptr;
    QTimer* now_timer_ = nullptr;
    TimelineRun run_;
    RelayWord start_relays_ = 0;  // where the dry run shown started from
    bool stale_ = false;          // changed while the window was closed
    // The run the picture follows: its start and the relays before it.
    struct RunOrigin {
        DateTime start;
        RelayWord relays;
    };
    std::optional<RunOrigin> origin_;
    // The first picture opens on the first firings; after it the view is the user's.
    bool first_view_shown_ = false;
    // The dry run under way in the background, and the number of the newest request: a result
    // of an older one is dropped.
    std::thread worker_;
    std::uint64_t generation_ = 0;
    // A change came while the dry run was under way: it is redone when that one ends.
    bool background_wanted_ = false;
    int pictures_shown_ = 0;
    struct BackgroundResult {
        std::uint64_t generation;
        RelayWord relays;
        TimelineRun run;
    };
    std::mutex result_mutex_;
    std::optional<BackgroundResult> result_;
    std::unique_ptr<CrossThreadWake> result_wake_;
};

}  // namespace lexaro
