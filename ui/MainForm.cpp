// The main window's commands and window state.

#include "ui/MainForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QTimer>
#include <cmath>
#include <cstdio>

#include "platform/event_pump.h"
#include "platform/thread_tuning.h"
#include "project/project_file.h"
#include "ui/FileErrorBoxes.h"
#include "ui/FlagDisplay.h"
#include "ui/FormControls.h"
#include "ui/HelpWindow.h"
#include "ui/LocationDlg.h"
#include "ui/NewEntryFields.h"
#include "ui/PortStatusLabel.h"
#include "ui/ProgramGrid.h"
#include "ui/StopRequest.h"
#include "ui/TimelineView.h"
#include "ui/UnsavedEdits.h"

namespace lexaro {
namespace {

constexpr char kTitle[] = "Zenbor - Lexaro";
constexpr char kFileFilter[] = "lexaro program (*.lxp)";
constexpr char kDefaultExtension[] = "lxp";
constexpr char kNoRunTime[] = "00:00:00.000";

// "ddddd" and "tt": the user's short date and long time formats. The long time format loses
// its time-zone part: the clocks show local time without naming the zone.
QString LongTimeFormat() {
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    return format.trimmed();
}

}  // namespace

int TMainForm::KeyboardMode() const {
    return RadioGroup1Items->checkedId();
}

void TMainForm::SetTitle(const QString& path) {
    TitlePath_ = path;
    // "[*]": Qt shows a "*" there while the program has unsaved edits.
    setWindowTitle((path.isEmpty() ? QString(kTitle) : QString(kTitle) + " - " + path) + "[*]");
}

void TMainForm::RestoreKeyboardOff() {
    KeyboardOff_ = KeyboardMode() == kOff;
}

void TMainForm::bEditClick() {
    DrawGrid1->EditSelected();
    DrawGrid1->update();
}

TimeParts TMainForm::NewStart() const {
    return NewFields->Values();
}

PatternWord TMainForm::NewPattern() const {
    return NewStrip->State();
}

void TMainForm::WithKeyboardOff(const std::function<void()>& dialog) {
    KeyboardOff_ = true;
    // Restored also when the command inside fails with an exception.
    struct Restore {
        TMainForm* form;
        ~Restore() { form->RestoreKeyboardOff(); }
    } restore{this};
    dialog();
}

std::optional<QString> TMainForm::AskFileName(MainFormServices::FileDialog kind) {
    if (StopRequested()) return {};
    if (services_.ask_file_name) return services_.ask_file_name(kind);
    QFileDialog dialog(this);
    dialog.setNameFilter(kFileFilter);
    dialog.setDefaultSuffix(kDefaultExtension);
    if (kind == MainFormServices::FileDialog::kOpen) {
        // A name of a file that does not exist can be typed and confirmed.
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

// ---- File menu ----

void TMainForm::NewProject1Click() {
    if (!MaySaveChanges()) return;
    Program_->Reset();
    ProjectPath_.clear();
    SetTitle({});
    // From the last entry down to the second: the first one stays.
    for (int row = Program_->EntryCount() - 1; row >= 1; --row) Program_->Delete(row);
    DrawGrid1->CutToOneRow();
    setWindowModified(false);
    if (Timeline1) Timeline1->RunStopped();
}

void TMainForm::OpenProject1Click() {
    if (!MaySaveChanges()) return;
    WithKeyboardOff([this] {
        const std::optional<QString> name = AskFileName(MainFormServices::FileDialog::kOpen);
        if (!name) return;
        ProjectPath_ = *name;
        LoadResult result = LoadResult::lrNoFile;
        ShowingFileReasons(*name, [&] {
            result = LoadProject(*Program_, ProjectPath_.toStdString(), LoadNotifications());
        });
        if (result != LoadResult::lrLoaded) {
            ProjectPath_.clear();
            SetTitle({});
        }
        // A name that names no file changes nothing; any other load replaced the program.
        if (result != LoadResult::lrNoFile) setWindowModified(false);
        ProgramChanged();
    });
}

bool TMainForm::Save1Click() {
    if (ProjectPath_.isEmpty()) return SaveAs1Click();
    return SaveTo(ProjectPath_);
}

bool TMainForm::SaveTo(const QString& path) {
    bool saved = false;
    ShowingFileReasons(
        path, [&] { saved = SaveProject(*Program_, path.toStdString(), Output_->Port()); });
    if (saved) setWindowModified(false);
    return saved;
}

bool TMainForm::SaveAs1Click() {
    bool saved = false;
    WithKeyboardOff([&] {
        const std::optional<QString> name = AskFileName(MainFormServices::FileDialog::kSave);
        if (!name) return;
        // A name that cannot be written is not taken on: the next Save tries the old one.
        saved = SaveTo(*name);
        if (!saved) return;
        ProjectPath_ = *name;
        SetTitle(ProjectPath_);
    });
    return saved;
}

void TMainForm::Location1Click() {
    TLocationDlg dialog(this);
    dialog.LoadLocation(Program_->Location());
    bool sun_entries = false;
    for (int row = 0; row < Program_->EntryCount() && !sun_entries; ++row) {
        sun_entries = Program_->Entry(row).Sun.load().IsSet();
    }
    dialog.SetPlaceNeeded(sun_entries);
    bool confirmed = false;
    WithKeyboardOff([&] {
        if (StopRequested()) return;
        confirmed = services_.run_location_dialog ? services_.run_location_dialog(dialog)
                                                  : dialog.exec() == QDialog::Accepted;
    });
    if (!confirmed || dialog.ResultLocation() == Program_->Location()) return;
    Program_->SetLocation(dialog.ResultLocation());
    ProgramEdited();
}

void TMainForm::Exit1Click() {
    close();
}

void TMainForm::CloseUnattended() {
    // Also reached while shutdown waits in a box: the window is gone by then.
    if (destroyed_) return;
    unattended_close_ = true;
    close();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // A run-and-close ("-s") or a stop signal may have nobody at the screen: the edits are kept
    // in a file of their own instead of asking.
    if (destroyed_) {
        event->accept();
        return;
    }
    if (unattended_close_ || AutoExit_.load() != 0 || StopRequested()) {
        KeepUnsavedEdits();
        event->accept();
        return;
    }
    const bool may_close = MaySaveChanges();
    // A stop signal that came during the question closed it: nobody answered.
    if (StopRequested()) {
        KeepUnsavedEdits();
        event->accept();
        return;
    }
    if (may_close) {
        event->accept();
    } else {
        event->ignore();
    }
}

// ---- unsaved edits ----

void TMainForm::ProgramEdited() {
    setWindowModified(true);
    ProgramChanged();
}

QMessageBox::StandardButton TMainForm::Ask(const QString& text,
                                           QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton default_button) {
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    if (StopRequested()) return answer;
    WithKeyboardOff([&] {
        if (services_.ask) {
            answer = services_.ask(text, buttons);
            return;
        }
        QMessageBox box(QMessageBox::Question, "Lexaro", text, buttons, this);
        box.setDefaultButton(default_button);
        answer = static_cast<QMessageBox::StandardButton>(box.exec());
    });
    return StopRequested() ? QMessageBox::Cancel : answer;
}

bool TMainForm::MaySaveChanges() {
    if (!isWindowModified()) return true;
    const QString name =
        TitlePath_.isEmpty() ? QString("Untitled") : QFileInfo(TitlePath_).fileName();
    const QMessageBox::StandardButton answer =
        Ask(QString("Save changes to %1?").arg(name),
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    switch (answer) {
        case QMessageBox::Save:
            return Save1Click();
        case QMessageBox::Discard:
            return true;
        default:
            return false;
    }
}

QString TMainForm::UnsavedFile() const {
    return services_.unsaved_file.isEmpty() ? UnsavedEditsFile() : services_.unsaved_file;
}

void TMainForm::KeepUnsavedEdits() {
    if (!isWindowModified()) return;
    const QString path = UnsavedFile();
    QString error;
    if (WriteUnsavedEdits(*Program_, Output_->Port(), path, &error)) {
        std::fprintf(stderr, "lexaro: unsaved changes written to %s\n", qPrintable(path));
        // They are safe now: a second close writes nothing again.
        setWindowModified(false);
    } else {
        std::fprintf(stderr, "lexaro: unsaved changes lost: %s\n", qPrintable(error));
    }
}

void TMainForm::OfferUnsavedEdits() {
    const QString kept = UnsavedFile();
    if (AutoExit_.load() != 0 || !QFileInfo(kept).isFile()) return;
    const QMessageBox::StandardButton answer =
        Ask(QString("Lexaro was closed with unsaved changes; they were kept in %1.\n\n"
                    "Open them? (Cancel asks again at the next start.)")
                .arg(kept),
            QMessageBox::Open | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Open);
    if (answer == QMessageBox::Open) {
        if (!MaySaveChanges()) return;
        if (LoadProject(*Program_, kept.toStdString(), LoadNotifications()) !=
            LoadResult::lrLoaded) {
            return;
        }
        // They belong to no file yet: Save asks for a name.
        ProjectPath_.clear();
        SetTitle({});
        setWindowModified(true);
        ProgramChanged();
    } else if (answer != QMessageBox::Discard) {
        return;
    }
    QFile::remove(kept);
}

// ---- Help menu ----

void TMainForm::About1Click() {
    // The timing line: what a run's timer thread is granted (docs/unattended.md).
    QMessageBox::about(this, "About",
                       QString("Lexaro %1\n\nA relay time switch: eight relays on a USB relay "
                               "board or a parallel port, driven by a time program.\n\n"
                               "Timing: %2")
                           .arg(QCoreApplication::applicationVersion(),
                                QString::fromStdString(TimingText(TryTimingClass()))));
}

void TMainForm::ShowHelp(const char* first, const char* second) {
    // The help window of the program's own: it works on every desktop and without one.
    const OpenDocument open = services_.open_document
                                  ? services_.open_document
                                  : [this](const QString& path) { return ShowHelpWindow(path); };
    OpenHelpDocument(AppDir_, first, second, open);
}

bool TMainForm::ShowHelpWindow(const QString& path) {
    if (!Help1) Help1 = new HelpWindow(this);
    if (!Help1->ShowDocument(path)) return false;
    Help1->show();
    Help1->raise();
    Help1->activateWindow();
    return true;
}

void TMainForm::Readme1Click() {
    ShowHelp("readme.html", "readme.txt");
}

void TMainForm::Help2Click() {
    ShowHelp("help.html", "help.txt");
}

void TMainForm::HilfeDeutsch1Click() {
    ShowHelp("help_german.html", "help_german.txt");
}

// ---- the output ----

void TMainForm::ShowPortAdvice(const QString& caption, const QString& text) {
    // The unattended run ("-s") has nobody to read it; the label says it all the same.
    if (AutoExit_.load() != 0) return;
    if (services_.show_box) {
        services_.show_box(caption, text);
        return;
    }
    // Not modal: it holds up neither start-up nor a run.
    auto* box = new QMessageBox(QMessageBox::Warning, caption, text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// ---- View menu ----

void TMainForm::Timeline1Click() {
    if (!Timeline1) {
        TimelineSource source;
        source.program = Program_.get();
        source.relays = [this] { return Output_->RelayState(); };
        source.project_path = [this] { return TitlePath_; };
        source.select_row = [this](int row) {
            if (row < Program_->EntryCount()) DrawGrid1->SetRow(row);
        };
        source.ask_export_name = [this] {
            std::optional<QString> name;
            WithKeyboardOff([&] { name = TimelineView::AskExportName(Timeline1); });
            return name;
        };
        Timeline1 = new TimelineView(std::move(source), this);
    }
    Timeline1->show();
    Timeline1->raise();
    Timeline1->activateWindow();
}

void TMainForm::ProgramChanged() {
    if (Timeline1) Timeline1->ProgramChanged();
}

// ---- run controls ----

void TMainForm::RunTimerCommand(std::function<void()> command) {
    notifier_->RunWhenNoBoxIsOpen([this, command = std::move(command)] {
        held_commands_.push_back(command);
        RunHeldCommands();
    });
}

void TMainForm::RunHeldCommands() {
    // A box closed inside another command's wait (Open's stop turns the loop) lets its held
    // commands go only once that command is over: a Start inside Open's reset would be undone
    // by the reset, leaving the run without its timer.
    if (Pumping()) {
        if (!held_retry_) {
            held_retry_ = true;
            QTimer::singleShot(kPumpStep, this, [this] {
                held_retry_ = false;
                RunHeldCommands();
            });
        }
        return;
    }
    while (!held_commands_.empty()) {
        const std::function<void()> command = std::move(held_commands_.front());
        held_commands_.pop_front();
        // A command held back for a box is dropped once shutdown has begun.
        if (!closing_.load()) command();
    }
}

void TMainForm::bStartClick() {
    RunTimerCommand([this] {
        if (Program_->Running()) return;
        const RelayWord before = Output_->RelayState();
        Program_->StartRun();
        Program_->SetLoop(CheckBox1->isChecked());
        if (Timeline1 && Program_->Running()) Timeline1->RunStarted(before);
    });
}

void TMainForm::bStopClick() {
    RunTimerCommand([this] {
        if (!Program_->Running()) return;
        Program_->StopRun();
        bStart->setText("Start");
        if (Timeline1) Timeline1->RunStopped();
    });
}

void TMainForm::bStepClick() {
    Program_->Step();
}

void TMainForm::CheckBox6Click() {
    // The loop setting is saved with the program; a load that sets the box changes nothing.
    const bool edited = Program_->Loop() != CheckBox1->isChecked();
    Program_->SetLoop(CheckBox1->isChecked());
    if (edited) {
        ProgramEdited();
    } else {
        ProgramChanged();
    }
}

// ---- relays ----

void TMainForm::ApplyToRelays(PatternWord word) {
    Output_->ApplyToRelays(word);
}

void TMainForm::bAllOFFClick() {
    ApplyToRelays(PatternAllOff);
}

void TMainForm::bAllONClick() {
    ApplyToRelays(PatternAllOn);
}

void TMainForm::SpeedButton3Click() {
    ApplyToRelays(PatternToggleAll);
}

void TMainForm::RadioGroup1Click() {
    RestoreKeyboardOff();
}

void TMainForm::DeviceChange() {
    Output_->DeviceChange();
}

// ---- clocks ----

void TMainForm::Timer1Timer() {
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale = QLocale::system();
    const QString time_format = LongTimeFormat();
    StaticText1->ShowText(locale.toString(now.date(), QLocale::ShortFormat));
    StaticText2->ShowText(locale.toString(now.time(), time_format));
    if (Program_->Running()) {
        // The elapsed time (a change of the wall clock adds nothing) as a time of day: whole
        // days drop out.
        const double days =
            SecondsFromNanoseconds(Program_->Clock().Elapsed() - Program_->RunStartElapsed()) /
            86400.0;
        const double day_fraction = days - std::floor(days);
        const QTime elapsed = QTime(0, 0).addMSecs(static_cast<int>(day_fraction * 86400000.0));
        StaticText3->ShowText(locale.toString(elapsed, time_format) + "." +
                              QString("%1").arg(elapsed.msec(), 3, 10, QLatin1Char('0')));
    } else {
        StaticText3->ShowText(kNoRunTime);
    }
    AutoExitTick();
}

void TMainForm::AutoExitTick() {
    const int state = AutoExit_.load();
    if (state <= 1) return;
    if (state == 5) {
        // Posted again on every tick until the window has closed.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    // Only the UI thread moves it on from 2.
    AutoExit_.store(state + 1);
}

}  // namespace lexaro
