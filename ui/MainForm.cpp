// The main window's commands and window state.

#include "ui/MainForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <cmath>

#include "platform/thread_tuning.h"
#include "project/project_file.h"
#include "ui/FlagDisplay.h"
#include "ui/FormControls.h"
#include "ui/NewEntryFields.h"
#include "ui/ProgramGrid.h"
#include "ui/TimelineView.h"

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
    setWindowTitle(path.isEmpty() ? QString(kTitle) : QString(kTitle) + " - " + path);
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
    Program_->Reset();
    ProjectPath_.clear();
    SetTitle({});
    // From the last entry down to the second: the first one stays.
    for (int row = Program_->EntryCount() - 1; row >= 1; --row) Program_->Delete(row);
    DrawGrid1->CutToOneRow();
    if (Timeline1) Timeline1->RunStopped();
}

void TMainForm::OpenProject1Click() {
    WithKeyboardOff([this] {
        const std::optional<QString> name = AskFileName(MainFormServices::FileDialog::kOpen);
        if (!name) return;
        ProjectPath_ = *name;
        const LoadResult result =
            LoadProject(*Program_, ProjectPath_.toStdString(), LoadNotifications());
        if (result != LoadResult::lrLoaded) {
            ProjectPath_.clear();
            SetTitle({});
        }
        ProgramChanged();
    });
}

void TMainForm::Save1Click() {
    if (ProjectPath_.isEmpty()) {
        SaveAs1Click();
        return;
    }
    SaveProject(*Program_, ProjectPath_.toStdString(), Output_->Port());
}

void TMainForm::SaveAs1Click() {
    WithKeyboardOff([this] {
        const std::optional<QString> name = AskFileName(MainFormServices::FileDialog::kSave);
        if (!name) return;
        ProjectPath_ = *name;
        SetTitle(ProjectPath_);
        Save1Click();
    });
}

void TMainForm::Exit1Click() {
    close();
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
    const OpenDocument open =
        services_.open_document ? services_.open_document : DesktopOpenDocument();
    OpenHelpDocument(AppDir_, first, second, open);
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
    // A command held back for a box is dropped once shutdown has begun.
    notifier_->RunWhenNoBoxIsOpen([this, command = std::move(command)] {
        if (!closing_.load()) command();
    });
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
    Program_->SetLoop(CheckBox1->isChecked());
    ProgramChanged();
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
        // The elapsed time as a time of day: whole days drop out.
        const double days = Program_->Clock().Now() - Program_->RunStart();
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
