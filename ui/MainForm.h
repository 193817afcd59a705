#pragma once

#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "output/relay_board.h"
#include "output/relay_output.h"
#include "platform/library_search.h"
#include "project/project_file.h"
#include "scheduling/tTProg.h"
#include "ui/AppFiles.h"
#include "ui/CrossThreadWake.h"
#include "ui/EngineSeams.h"
#include "ui/KeyboardControl.h"
#include "ui/ProgramGrid.h"
#include "ui/image_list.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTimer;
class QToolButton;

namespace lexaro {

class TFlagDisplay;
class NewEntryFields;
class SpinField;
class TRoundedShape;
class TClockText;
class TimelineView;
class PortStatusLabel;
class HelpWindow;
class TLocationDlg;

// What the window uses from outside; tests put fakes in. The defaults are the real ones.
struct MainFormServices {
    // The command line after the program's name.
    QStringList arguments;
    // AppDir; empty: the executable's folder.
    QString app_dir;
    // The USB relay board; none: the board over hidraw.
    std::function<std::unique_ptr<RelayBoard>()> make_board;
    LibrarySearch library_search = ExecutableFirstSearch();
    // The clock and waits of the time program; none: the system's.
    TimerPlatform* timer_platform = nullptr;
    // How error boxes are shown on the UI thread; none: a modal QMessageBox.
    QtNotifier::ShowBox show_box;
    // The file dialogs: the chosen name, or none when cancelled.
    enum class FileDialog { kOpen, kSave };
    std::function<std::optional<QString>(FileDialog)> ask_file_name;
    OpenDocument open_document;
    // Hot-plug through the uevent watcher.
    bool watch_devices = true;
    // The window's questions (save changes, open kept edits): the button chosen; none: a
    // QMessageBox.
    std::function<QMessageBox::StandardButton(const QString& text,
                                              QMessageBox::StandardButtons buttons)>
        ask;
    // Where unsaved edits are kept when nobody can be asked; empty: UnsavedEditsFile().
    QString unsaved_file;
    // Shows the Location dialog modally, true for OK; none: its own modal loop.
    std::function<bool(TLocationDlg&)> run_location_dialog;
};

// The main window: layout, window state and commands. Start-up (FormCreate) runs in the
// constructor, shutdown (FormDestroy) in the destructor; both are in MainFormLifecycle.cpp.
class TMainForm : public QMainWindow, public KeyboardHost, public ProgramGridHost {
  public:
    static constexpr int kDesignWidth = 776;
    static constexpr int kDesignHeight = 404;
    static constexpr int kDesignLeft = 453;
    static constexpr int kDesignTop = 281;
    // KeyboardMode: the items of RadioGroup1.
    enum KeyboardModeItem { kHold = 0, kToggle = 1, kOff = 2 };

    explicit TMainForm(MainFormServices services = {});
    ~TMainForm() override;

    // Window state.
    const QString& ProjectPath() const { return ProjectPath_; }
    int KeyboardMode() const override;
    // Read by the keyboard hook on the UI thread.
    bool KeyboardOff() const override { return KeyboardOff_; }
    int AutoExit() const { return AutoExit_.load(); }
    const QString& AppDirectory() const { return AppDir_; }

    TlxProgram& Program() { return *Program_; }
    RelayOutput& Output() { return *Output_; }
    TProgramGrid& Grid() { return *DrawGrid1; }
    // The lamps of the grid rows' pattern strips, and the grid's clock glyph.
    const ImageList& GridImages() const { return *ImageList1; }
    const ImageList& ClockGlyphImages() const { return *ImageList4; }

    // The program was changed since it was loaded or saved (the title's [*]).
    bool Modified() const { return isWindowModified(); }

    // Menu commands. Save and Save As: true once the file is written.
    void NewProject1Click();
    void OpenProject1Click();
    bool Save1Click();
    bool SaveAs1Click();
    void Exit1Click();
    // File > Location: the place for the sun entries, kept in the project file.
    void Location1Click();
    // Closes without asking (a stop signal): unsaved edits go to the unsaved-edits file.
    void CloseUnattended();
    void About1Click();
    void Readme1Click();
    void Help2Click();
    void HilfeDeutsch1Click();
    // View menu: opens (or brings up) the Timeline window.
    void Timeline1Click();
    // The Timeline window once opened; none before.
    TimelineView* Timeline() const { return Timeline1; }
    // The help window once opened; none before.
    HelpWindow* Help() const { return Help1; }
    // Run controls; the keyboard hook's F12 uses Start and Stop.
    void bStartClick() override;
    void bStopClick() override;
    bool Running() const override { return Program_->Running(); }
    // While an error box that the timer thread waits for is open (F12 pressed in it), a
    // command that waits for that thread runs right after the box has closed.
    void RunTimerCommand(std::function<void()> command) override;
    // Runs the commands held back for a box, once no other command is under way.
    void RunHeldCommands();
    // Step: applies the next entry at once.
    void bStepClick();
    // "Loop" (CheckBox1) changed: the program loops from now on, or not.
    void CheckBox6Click();
    // Relay buttons: all off (F10), all on (F11), all inverted (SpeedButton3, F9).
    void bAllOFFClick();
    void bAllONClick();
    void SpeedButton3Click();
    // A keyboard input mode was chosen: the function keys act, or not, from now on.
    void RadioGroup1Click();
    // The keyboard hook and the function keys apply their words here.
    void ApplyToRelays(PatternWord word) override;
    // Runs a modal dialog of the window with KeyboardOff set, then restores KeyboardOff from the
    // mode whatever happened in it (also the time entry dialog of the grid's Edit command).
    void WithKeyboardOff(const std::function<void()>& dialog) override;
    // The "Selected" group's Edit: the grid's edit command, then a repaint of the grid.
    void bEditClick();
    // The "New" group's values, for the grid's Add command.
    TimeParts NewStart() const override;
    PatternWord NewPattern() const override;
    // The one-second clock (Timer1): date, time and elapsed run time, and the closing of a
    // finished "-s" run.
    void Timer1Timer();
    void AutoExitTick();
    // The device-change handler (hot-plug).
    void DeviceChange();

  private:
    void BuildForm();
    void BuildMenus();
    void BuildTopPanel(QWidget* client);
    void BuildProgramArea(QWidget* client);
    void BuildRightSide(QWidget* client);
    void BuildBottomPanel(QWidget* client);
    void LayoutAnchored();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    void FormCreate();
    void CreateRunTimeControls();
    void ApplySettings();
    void ActOnCommandLine();
    void FormDestroy();
    ProjectNotifications LoadNotifications();
    void LoadFromFile(const QString& path);
    void ProjectLoading(const std::string& path);
    void ProjectLoaded();
    void SetTitle(const QString& path);
    void RestoreKeyboardOff();
    std::optional<QString> AskFileName(MainFormServices::FileDialog kind);
    void ShowHelp(const char* first, const char* second);
    bool ShowHelpWindow(const QString& path);
    // What to do about an output that cannot be used: a box that waits for nobody.
    void ShowPortAdvice(const QString& caption, const QString& text);
    // The program's rows or loop changed: the Timeline window follows.
    void ProgramChanged();
    // The user changed the program: it now differs from its file.
    void ProgramEdited();
    // With unsaved edits, asks whether to save them; true when the command may go on.
    bool MaySaveChanges();
    QMessageBox::StandardButton Ask(const QString& text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton default_button);
    QString UnsavedFile() const;
    // Writes the program to path; a failure is shown with its reason.
    bool SaveTo(const QString& path);
    // Writes unsaved edits to the unsaved-edits file and says so on stderr.
    void KeepUnsavedEdits();
    // At start-up: edits kept by an earlier unattended close are offered.
    void OfferUnsavedEdits();

    MainFormServices services_;
    // Engine seams, created first and gone last.
    std::unique_ptr<QtNotifier> notifier_;
    Notifier* previous_notifier_ = nullptr;
    std::unique_ptr<ScopedQtMessagePump> pump_;
    std::unique_ptr<QtRelayViews> views_;
    std::unique_ptr<RelayBoard> board_;
    // Shows why a run ended on an error, on the UI thread; declared before the program, so the
    // program's timer thread has ended before it goes.
    std::unique_ptr<CrossThreadWake> run_error_wake_;
    std::unique_ptr<TlxProgram> Program_;
    std::unique_ptr<RelayOutput> Output_;
    std::unique_ptr<DeviceChangeNotifier> device_changes_;
    // The function keys, on the whole application from start-up to shutdown.
    std::unique_ptr<KeyboardControl> keyboard_;
    bool destroyed_ = false;
    // Set at shutdown; read by the program's events on the timer thread.
    std::atomic<bool> closing_{false};

    // Window state.
    QString AppDir_;
    QString ProjectPath_;
    // The file named in the title, also after a load that leaves ProjectPath empty.
    QString TitlePath_;
    bool KeyboardOff_ = false;
    // Start and Stop held back for a box, in order, and whether a retry is due.
    std::deque<std::function<void()>> held_commands_;
    bool held_retry_ = false;
    // Set by CloseUnattended: the close asks nothing.
    bool unattended_close_ = false;
    // Moved from 1 to 2 on the timer thread (OnFinished); everything else on the UI thread.
    std::atomic<int> AutoExit_{0};

    // Controls, by their form names.
    QWidget* client_ = nullptr;
    QFrame* TopPanel = nullptr;
    QLabel* Label4 = nullptr;
    // Label4's texts, colour, tooltip and the advice box of an output that cannot be used.
    std::unique_ptr<PortStatusLabel> PortLabel_;
    TRoundedShape* Shape1 = nullptr;
    TFlagDisplay* StatusStrip = nullptr;
    QToolButton* SpeedButton3 = nullptr;
    QToolButton* bAllOFF = nullptr;
    QToolButton* bAllON = nullptr;
    QLabel* Label8 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QLabel* Label12 = nullptr;
    QLabel* Label11 = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* Label9 = nullptr;
    QScrollArea* ScrollBox1 = nullptr;
    TProgramGrid* DrawGrid1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    // SpinEdit1 to SpinEdit4 with the group's rules.
    NewEntryFields* NewFields = nullptr;
    TRoundedShape* Shape2 = nullptr;
    TFlagDisplay* NewStrip = nullptr;
    QPushButton* bInsert = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QPushButton* bEdit = nullptr;
    QPushButton* bDelete = nullptr;
    QGroupBox* RadioGroup1 = nullptr;
    QButtonGroup* RadioGroup1Items = nullptr;
    QFrame* BottomPanel = nullptr;
    TClockText* StaticText1 = nullptr;
    TClockText* StaticText2 = nullptr;
    TClockText* StaticText3 = nullptr;
    QToolButton* bStep = nullptr;
    QPushButton* bStart = nullptr;
    QPushButton* bStop = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QTimer* Timer1 = nullptr;
    // The help documents, a window of its own owned by this one; created on first use.
    HelpWindow* Help1 = nullptr;
    // The Timeline window, a window of its own owned by this one; created on first use.
    TimelineView* Timeline1 = nullptr;
    // Image lists: grid rows, status strip, "New" strip, the grid's clock glyph.
    std::unique_ptr<ImageList> ImageList1;
    std::unique_ptr<ImageList> ImageList2;
    std::unique_ptr<ImageList> ImageList3;
    std::unique_ptr<ImageList> ImageList4;
};

}  // namespace lexaro
