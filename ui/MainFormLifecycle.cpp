// Start-up (FormCreate) and shutdown (FormDestroy) of the main window, in the order the system
// depends on: nothing reaches the relays before ConnectPort, and nothing at shutdown.

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <clocale>
#include <cstdio>

#include "output/usb_board.h"
#include "project/file_replacement.h"
#include "project/project_file.h"
#include "ui/EnterClicksButtons.h"
#include "ui/FileErrorBoxes.h"
#include "ui/FlagDisplay.h"
#include "ui/MainForm.h"
#include "ui/MainFormSettings.h"
#include "ui/PortStatusLabel.h"
#include "ui/ProgramGrid.h"
#include "ui/StopRequest.h"
#include "ui/TimelineView.h"

namespace lexaro {
namespace {

constexpr char kDefaultProject[] = "default.lxp";
constexpr char kAutoRunSwitch[] = "-s";
constexpr int kPatternColumn = 3;
constexpr int kPatternColumnWidth = 128;

}  // namespace

TMainForm::TMainForm(MainFormServices services) : services_(std::move(services)) {
    BuildForm();
    FormCreate();
}

TMainForm::~TMainForm() {
    FormDestroy();
}

void TMainForm::FormCreate() {
    // The engine's seams: error boxes on this thread, and an event loop that turns while this
    // thread waits for the timer thread.
    // After a stop signal boxes go to stderr: nobody may be there to close them.
    notifier_ = std::make_unique<QtNotifier>(
        [show = services_.show_box](const QString& caption, const QString& text) {
            if (StopRequested()) {
                std::fprintf(stderr, "lexaro: %s: %s\n", qPrintable(caption), qPrintable(text));
            } else if (show) {
                show(caption, text);
            } else {
                QMessageBox::critical(nullptr, caption, text);
            }
        });
    previous_notifier_ = InstallNotifier(notifier_.get());
    pump_ = std::make_unique<ScopedQtMessagePump>();
    views_ = std::make_unique<QtRelayViews>();

    // 1. The grid paints double-buffered: Qt's backing store does so for every widget.
    // 2. AppDir.
    AppDir_ = services_.app_dir.isEmpty() ? lexaro::AppDir() : services_.app_dir;
    // 3. Numbers with a decimal point, whatever the locale. The project file's number forms do
    //    not depend on it; C library formatting elsewhere does.
    std::setlocale(LC_NUMERIC, "C");
    // 4. The program, its step and finish events wired.
    Program_ = services_.timer_platform ? std::make_unique<TlxProgram>(*services_.timer_platform)
                                        : std::make_unique<TlxProgram>();
    Program_->SetOnStep([this](PatternWord word) {
        if (!closing_.load()) Output_->ApplyToRelays(word);
    });
    run_error_wake_ = std::make_unique<CrossThreadWake>([this] {
        if (!Program_) return;
        const std::string error = Program_->RunError();
        if (!error.empty())
            notifier_->ShowMessage("Error", "The run was stopped by an error: " + error);
    });
    Program_->SetOnFinished([this](TlxProgram& program) {
        if (closing_.load()) return;
        // A firing that failed ended the run: say so on the UI thread (the timer thread does not
        // wait for the box, so Start works again at once) and leave the window open.
        if (!program.RunError().empty()) {
            run_error_wake_->Signal();
            return;
        }
        int armed = 1;
        AutoExit_.compare_exchange_strong(armed, 2);
    });
    DrawGrid1->SetProgram(Program_.get());
    DrawGrid1->SetHost(this);
    DrawGrid1->SetImageLists(ImageList1.get(), ImageList4.get());
    DrawGrid1->SetOnEdited([this] { ProgramEdited(); });
    // 5. The run-time controls: the status strip and the "New" strip; the pattern column.
    CreateRunTimeControls();
    DrawGrid1->SetColumnWidth(kPatternColumn, kPatternColumnWidth);
    // 6. The output, closed; Port 888.
    board_ = services_.make_board ? services_.make_board() : std::make_unique<UsbBoard>();
    Output_ = std::make_unique<RelayOutput>(*board_, *views_, services_.library_search);
    // 7. The default project; its name is not kept.
    const QString default_project = FindAppFile(AppDir_, kDefaultProject);
    if (!default_project.isEmpty()) {
        LoadProject(*Program_, default_project.toStdString(), LoadNotifications());
    }
    // 8. The title.
    SetTitle({});
    // 9. RelayState 0, shown; nothing written, no output is open.
    Output_->SetRelayState(0);
    views_->ShowRelayState(0);
    // 10. The saved settings.
    ApplySettings();
    // 11. The output: the first step that writes to the relays.
    Output_->ConnectPort();
    if (services_.watch_devices) {
        device_changes_ = std::make_unique<DeviceChangeNotifier>([this] { DeviceChange(); });
    }
    // 12. The command line.
    ActOnCommandLine();
    // What was loaded is as its file has it; edits kept by an unattended close are offered
    // once the window is up.
    setWindowModified(false);
    QTimer::singleShot(0, this, &TMainForm::OfferUnsavedEdits);
    Timer1->start();
    // The function keys switch relays from wherever the focus is.
    keyboard_ = std::make_unique<KeyboardControl>(*this);
    qApp->installEventFilter(keyboard_.get());
    EnterClicksButtons::InstallOn(this);
}

void TMainForm::ApplySettings() {
    const MainFormSettings saved = ReadMainFormSettings(*notifier_);
    // Only the low 16 bits select the port.
    if (saved.Port) Output_->SetPort(static_cast<std::int16_t>(*saved.Port & 0xFFFF));
    // Used as they are, without checking that they lie on a screen.
    if (saved.Top || saved.Left) move(saved.Left.value_or(x()), saved.Top.value_or(y()));
}

void TMainForm::ActOnCommandLine() {
    const QStringList& args = services_.arguments;
    if (args.isEmpty() || !ExistsAndIsNotAFolder(args[0].toStdString())) return;
    ShowingFileReasons(args[0],
                       [&] { LoadProject(*Program_, args[0].toStdString(), LoadNotifications()); });
    if (args.size() >= 2 && args[1] == kAutoRunSwitch) {
        AutoExit_.store(1);
        Program_->StartRun();
    }
}

ProjectNotifications TMainForm::LoadNotifications() {
    ProjectNotifications notifications;
    notifications.ProjectLoading = [this](const std::string& path) { ProjectLoading(path); };
    notifications.ProjectLoaded = [this] { ProjectLoaded(); };
    return notifications;
}

void TMainForm::ProjectLoading(const std::string& path) {
    SetTitle(QString::fromStdString(path));
}

void TMainForm::ProjectLoaded() {
    CheckBox1->setChecked(Program_->Loop());
    DrawGrid1->ShowLoadedProject();
    ProgramChanged();
}

void TMainForm::FormDestroy() {
    if (destroyed_) return;
    destroyed_ = true;
    // From here on the program's events change nothing: the relays keep their state.
    closing_.store(true);
    // The Timeline window reads the program: it goes first.
    delete Timeline1;
    Timeline1 = nullptr;
    keyboard_.reset();
    Timer1->stop();
    device_changes_.reset();
    // 1. The settings; a failure is shown and shutdown goes on.
    WriteMainFormSettings(Output_->Port(), y(), x(), *notifier_);
    // 2. The USB device handle.
    board_->CloseBoard();
    // 3. The program: its timer thread stops first. A run under way ends without OnFinished.
    Program_->StopRun();
    DrawGrid1->SetProgram(nullptr);
    Program_.reset();
    // 4. The status strip.
    delete StatusStrip;
    StatusStrip = nullptr;
    // 5. The parallel-port library. The relays keep their state.
    Output_.reset();
    board_.reset();
    pump_.reset();
    InstallNotifier(previous_notifier_);
}

}  // namespace lexaro
