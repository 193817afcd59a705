#include "ui/TimelineView.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <future>

#include "scheduling/tTProg.h"
#include "simulation/local_time_text.h"
#include "timeline/svg_writer.h"
#include "ui/CrossThreadWake.h"
#include "ui/ScenePainter.h"
#include "ui/TimelineCanvas.h"

namespace lexaro {
namespace {

// "now" moves at 25 frames a second while the window is shown.
constexpr int kNowFrameMs = 40;
constexpr int kWarningListHeight = 96;
constexpr int kRowRole = Qt::UserRole;

std::string Text(const QString& text) {
    return text.toStdString();
}

QString FromText(const std::string& text) {
    return QString::fromStdString(text);
}

// What the dry run's end says beyond the warnings; empty when nothing.
QString EndNote(const TimelineRun& run) {
    const SimulationResult& r = run.result;
    switch (r.end) {
        case SimulationEnd::kNoEntries:
            return "The program has no entries.";
        case SimulationEnd::kNothingScheduled:
            return FromText("Nothing to run: every entry lies before " +
                            FormatLocalDateTime(r.from) + ".");
        case SimulationEnd::kFiringLimit:
            return QString("Only the first %1 firings are drawn, until %2.")
                .arg(r.firings)
                .arg(FromText(FormatLocalDateTime(r.until)));
        case SimulationEnd::kNoProgress:
            return FromText("Stopped at " + FormatLocalDateTime(r.until) + ": row " +
                            std::to_string(r.no_progress_row + 1) +
                            " fires again and again without time passing.");
        case SimulationEnd::kFinished:
        case SimulationEnd::kSpanOver:
            break;
    }
    return {};
}

QString SpanText(const TimelineRun& run) {
    const std::size_t n = run.result.firings;
    QString text = QString("%1 %2").arg(n).arg(n == 1 ? "firing" : "firings");
    if (run.result.end == SimulationEnd::kFinished) text += ", then the run ends";
    if (run.result.end == SimulationEnd::kSpanOver) text += ", and the run goes on";
    return text + ". Wheel: zoom; Shift+wheel or drag: scroll.";
}

}  // namespace

TimelineView::TimelineView(TimelineSource source, QWidget* parent)
    : QWidget(parent, Qt::Window), source_(std::move(source)) {
    setObjectName("TimelineView");
    setWindowTitle("Timeline");
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    span_label_ = new QLabel(this);
    span_label_->setObjectName("TimelineSpan");
    whole_button_ = new QPushButton("Whole span", this);
    whole_button_->setObjectName("TimelineWhole");
    export_button_ = new QPushButton("Export...", this);
    export_button_->setObjectName("TimelineExport");
    bar->addWidget(span_label_, 1);
    bar->addWidget(whole_button_);
    bar->addWidget(export_button_);
    layout->addLayout(bar);
    canvas_ = new TimelineCanvas(this);
    layout->addWidget(canvas_, 1);
    warnings_ = new QListWidget(this);
    warnings_->setObjectName("TimelineWarnings");
    warnings_->setFixedHeight(kWarningListHeight);
    layout->addWidget(warnings_);

    connect(whole_button_, &QPushButton::clicked, canvas_, &TimelineCanvas::ShowWhole);
    connect(export_button_, &QPushButton::clicked, this, &TimelineView::ExportClick);
    connect(warnings_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        const QVariant row = item->data(kRowRole);
        if (row.isValid() && source_.select_row) source_.select_row(row.toInt());
    });
    rebuild_timer_ = new QTimer(this);
    rebuild_timer_->setSingleShot(true);
    rebuild_timer_->setInterval(0);
    connect(rebuild_timer_, &QTimer::timeout, this, &TimelineView::RebuildInBackground);
    now_timer_ = new QTimer(this);
    now_timer_->setInterval(kNowFrameMs);
    connect(now_timer_, &QTimer::timeout, this, &TimelineView::Tick);
    now_timer_->start();
    result_wake_ = std::make_unique<CrossThreadWake>([this] { TakeBackgroundResult(); });

    // Opened during a run: the relays before it are not known any more; the present ones
    // stand in for them.
    if (source_.program->Running())
        origin_ = RunOrigin{source_.program->RunStart(), PresentRelays()};
    Rebuild();
}

TimelineView::~TimelineView() {
    // The dry run reads only its own copy of the program; its result is dropped.
    if (worker_.joinable()) worker_.join();
}

RelayWord TimelineView::PresentRelays() const {
    return source_.relays ? source_.relays() : RelayWord{0};
}

void TimelineView::ProgramChanged() {
    // A closed window is brought up to date when it is shown again.
    if (!isVisible()) {
        stale_ = true;
        return;
    }
    rebuild_timer_->start();
}

void TimelineView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (stale_) Rebuild();
}

void TimelineView::RunStarted(RelayWord relays_before) {
    origin_ = RunOrigin{source_.program->RunStart(), relays_before};
    ProgramChanged();
}

void TimelineView::RunStopped() {
    origin_.reset();
    canvas_->SetNow(std::nullopt);
    ProgramChanged();
}

TimelineView::DryRunRequest TimelineView::MakeRequest() {
    TlxProgram& program = *source_.program;
    DryRunRequest request{CopyProgram(program), {}};
    request.options.most_firings = kMostFirings;
    if (origin_) {
        request.options.from = origin_->start;
        request.options.initial_relays = origin_->relays;
    } else {
        request.options.from = program.Clock().Now();
        request.options.initial_relays = PresentRelays();
    }
    return request;
}

void TimelineView::Rebuild() {
    rebuild_timer_->stop();
    stale_ = false;
    // A dry run still under way in the background shows nothing any more.
    ++generation_;
    background_wanted_ = false;
    const DryRunRequest request = MakeRequest();
    // On a thread of its own: waits for the dry run's timer on this thread would turn the
    // event loop, and with it the commands that change the program.
    Show(std::async(std::launch::async,
                    [&] { return DryRunTimeline(request.values, request.options); })
             .get(),
         request.options.initial_relays);
}

void TimelineView::RebuildInBackground() {
    rebuild_timer_->stop();
    stale_ = false;
    const std::uint64_t generation = ++generation_;
    // One dry run at a time: a newer change waits for it and is then done at once.
    if (worker_.joinable()) {
        background_wanted_ = true;
        return;
    }
    DryRunRequest request = MakeRequest();
    worker_ = std::thread([this, generation, request = std::move(request)] {
        TimelineRun run = DryRunTimeline(request.values, request.options);
        {
            std::lock_guard lock(result_mutex_);
            result_ = BackgroundResult{generation, request.options.initial_relays, std::move(run)};
        }
        // Handed to the UI thread through a descriptor, which ThreadSanitizer sees.
        result_wake_->Signal();
    });
}

void TimelineView::TakeBackgroundResult() {
    std::optional<BackgroundResult> result;
    {
        std::lock_guard lock(result_mutex_);
        result.swap(result_);
    }
    if (!result) return;
    worker_.join();
    if (background_wanted_) {
        background_wanted_ = false;
        RebuildInBackground();  // superseded: the newest program instead
    } else if (result->generation == generation_) {
        Show(std::move(result->run), result->relays);
    }
}

void TimelineView::Show(TimelineRun run, RelayWord start_relays) {
    run_ = std::move(run);
    start_relays_ = start_relays;
    ++pictures_shown_;
    const QString path = source_.project_path ? source_.project_path() : QString();
    const std::string name = path.isEmpty() ? "Program" : Text(QFileInfo(path).fileName());
    canvas_->SetTimeline(run_.timeline, name);
    // On opening, the first firings; later the view the user chose stays.
    if (!first_view_shown_) {
        canvas_->ShowFirstFirings();
        first_view_shown_ = true;
    }
    span_label_->setText(SpanText(run_));
    ShowWarnings();
}

void TimelineView::ShowWarnings() {
    warnings_->clear();
    const QString note = EndNote(run_);
    if (!note.isEmpty()) warnings_->addItem(note);
    for (const ProgramWarning& w : run_.warnings) {
        auto* item = new QListWidgetItem("Warning: " + FromText(w.text), warnings_);
        if (!w.rows.empty()) item->setData(kRowRole, w.rows.front());
    }
    if (warnings_->count() == 0) {
        auto* item = new QListWidgetItem("No warnings.", warnings_);
        item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
    }
}

void TimelineView::Tick() {
    if (!isVisible()) return;
    const TlxProgram& program = *source_.program;
    const bool running = program.Running();
    // A run that ended by itself, or one started where the window was not told.
    if (origin_ && !running) return RunStopped();
    if (!origin_ && running) return RunStarted(PresentRelays());
    // Without a run the picture starts from the relays as they are: a switch by hand moves it.
    if (!running && PresentRelays() != start_relays_ && !rebuild_timer_->isActive())
        ProgramChanged();
    canvas_->SetNow(running ? std::optional<DateTime>(program.Clock().Now()) : std::nullopt);
}

bool TimelineView::ExportTo(const QString& path, QString& error) const {
    const TimelineScene scene = canvas_->Scene(kExportWidth);
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly);
    if (written && path.endsWith(".png", Qt::CaseInsensitive)) {
        QImage image(static_cast<int>(scene.width), static_cast<int>(std::ceil(scene.height)),
                     QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            PaintScene(painter, scene);
        }
        written = image.save(&file, "PNG");
    } else if (written) {
        const std::string svg = SceneToSvg(scene);
        written = file.write(svg.data(), static_cast<qint64>(svg.size())) ==
                  static_cast<qint64>(svg.size());
    }
    if (written && file.commit()) return true;
    error = file.errorString();
    return false;
}

std::optional<QString> TimelineView::AskExportName(QWidget* parent) {
    QString filter;
    QString name = QFileDialog::getSaveFileName(
        parent, "Export timeline", QString(), "SVG picture (*.svg);;PNG picture (*.png)", &filter);
    if (name.isEmpty()) return std::nullopt;
    // A name without either ending takes the chosen kind's.
    if (!name.endsWith(".svg", Qt::CaseInsensitive) && !name.endsWith(".png", Qt::CaseInsensitive))
        name += filter.contains("png") ? ".png" : ".svg";
    return name;
}

void TimelineView::ExportClick() {
    const std::optional<QString> name =
        source_.ask_export_name ? source_.ask_export_name() : AskExportName(this);
    if (!name) return;
    QString error;
    if (ExportTo(*name, error)) return;
    const QString text = QString("Cannot create file %1: %2").arg(*name, error);
    if (source_.show_error) {
        source_.show_error(text);
    } else {
        QMessageBox::critical(this, "Error", text);
    }
}

}  // namespace lexaro
