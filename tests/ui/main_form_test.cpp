// The main window on fakes: start-up order, settings, the command line, the commands and the
// window state they leave.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "project/project_file.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/main_form_fixture.h"
#include "ui/FlagDisplay.h"
#include "ui/LocationDlg.h"
#include "ui/MainForm.h"
#include "ui/PortStatusLabel.h"
#include "ui/ProgramGrid.h"
#include "ui/lxTimeDlg.h"

namespace lexaro {

using test::FormFixture;

namespace {

constexpr char kTitle[] = "Zenbor - Lexaro";
// Three entries an hour and more away, so a run started here does not fire during a test.
constexpr char kLaterProject[] =
    "looping = 0\r\n"
    "StateChange = -3600 0 FFFE0001 0\r\n"
    "StateChange = -7200 0 FFFE0000 0\r\n"
    "StateChange = -10800 0 FFFF0001 0\r\n";
constexpr char kShortProject[] =
    "looping = 0\r\n"
    "StateChange = -0.05 0 FFFE0001 0\r\n";
constexpr char kLoopingProject[] =
    "looping = 1\r\n"
    "StateChange = -0.01 0 FFFF0001 0\r\n"
    "StateChange = -0.02 0 FFFF0002 0\r\n";

// What the boxes add for a name that is no regular file (a socket here).
constexpr char kNotAFile[] = ": not a regular file\n\nChoose a project file (*.lxp).";

QString Title(const QString& path) {
    return QString(kTitle) + " - " + path;
}

// The title as the window manager gets it: "[*]" becomes "*" while there are unsaved edits.
QString ShownTitle(const QWidget& window) {
    QString title = window.windowTitle();
    return title.replace("[*]", window.isWindowModified() ? "*" : "");
}

}  // namespace

class MainFormTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<FormFixture> fixture_;
    std::unique_ptr<TMainForm> form_;

    TMainForm& Open(QStringList arguments = {}) {
        form_ = std::make_unique<TMainForm>(fixture_->Services(std::move(arguments)));
        fixture_->form = form_.get();
        return *form_;
    }
    void Close() {
        form_.reset();
        fixture_->form = nullptr;
    }
    bool NothingWritten() const {
        for (const std::string& call : fixture_->board_log->Calls()) {
            if (call.rfind("write", 0) == 0) return false;
        }
        return true;
    }
    QStringList BoxTexts() const {
        QStringList texts;
        for (const auto& box : fixture_->boxes) texts << box.caption + ": " + box.text;
        return texts;
    }

  private slots:
    void init() {
        fixture_ = std::make_unique<FormFixture>();
        QVERIFY(fixture_->folder.isValid());
    }
    void cleanup() {
        Close();
        fixture_.reset();
        QDir::setCurrent(QDir::tempPath());
    }

    // Start-up loads default.lxp, reads the settings and connects last: the board sees its
    // connect before anything else, and nothing is written.
    void startUpConnectsBeforeAnyWrite() {
        fixture_->WriteSettings("Port=0\n");
        fixture_->WriteFile("default.lxp", kLaterProject);
        TMainForm& form = Open();
        QCOMPARE(fixture_->board_log->Calls(), std::vector<std::string>{"connect"});
        QCOMPARE(form.Program().EntryCount(), 3);
        QCOMPARE(form.Grid().RowCount(), 3);
        QCOMPARE(ShownTitle(form), QString(kTitle));
        QVERIFY(form.ProjectPath().isEmpty());
        QCOMPARE(form.Output().RelayState(), RelayWord{0});
        QVERIFY(fixture_->boxes.empty());
        // Save asks for a name: the default project's name was not kept.
        form.Save1Click();
        QCOMPARE(fixture_->keyboard_off_in_dialog.size(), size_t{1});
    }

    // Without settings: the design's place and the first parallel port; after a normal exit
    // the three values are there. The relays are not touched at shutdown.
    void settingsRoundTrip() {
        TMainForm& form = Open();
        QCOMPARE(form.pos(), QPoint(TMainForm::kDesignLeft, TMainForm::kDesignTop));
        QCOMPARE(form.Output().Port(), std::int16_t{0x378});
        // The port-access library is not to be found here: its error box, as at any start.
        QCOMPARE(BoxTexts().size(), 1);
        form.move(100, 120);
        Close();
        const QByteArray saved = fixture_->SettingsText();
        QVERIFY2(saved.contains("Port=888"), saved);
        QVERIFY2(saved.contains("Top=120"), saved);
        QVERIFY2(saved.contains("Left=100"), saved);

        fixture_->WriteSettings("Port=0\nTop=30\nLeft=40\n");
        fixture_->board_log = std::make_shared<test::RecordingBoard::Log>();
        TMainForm& again = Open();
        QCOMPARE(again.Output().Port(), std::int16_t{0});
        QCOMPARE(again.pos(), QPoint(40, 30));
        Close();
        QVERIFY(NothingWritten());
    }

    void savedPortUsesItsLow16Bits_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("port");
        QTest::newRow("USB") << QByteArray("0") << 0;
        QTest::newRow("65536 + 888") << QByteArray("66424") << 0x378;
        QTest::newRow("negative, as written for 0xD010") << QByteArray("-12272") << -12272;
    }
    void savedPortUsesItsLow16Bits() {
        QFETCH(QByteArray, stored);
        QFETCH(int, port);
        fixture_->WriteSettings("Port=" + stored + "\n");
        TMainForm& form = Open();
        QCOMPARE(int{form.Output().Port()}, port);
        Close();
        QVERIFY(fixture_->SettingsText().contains("Port=" + QByteArray::number(port)));
    }

    // A value that is not a 32-bit integer gets its box and is left out; the other values are
    // read and the window opens.
    void settingsOfTheWrongType_data() {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QString>("box");
        QTest::newRow("text") << QByteArray("Port=abc\nTop=7\nLeft=9\n")
                              << "Error: Invalid data type for 'Port'";
        QTest::newRow("empty") << QByteArray("Port=0\nTop=\nLeft=9\n")
                               << "Error: Invalid data type for 'Top'";
        QTest::newRow("list") << QByteArray("Port=0\nTop=7\nLeft=1, 2\n")
                              << "Error: Invalid data type for 'Left'";
        QTest::newRow("beyond 32 bits") << QByteArray("Port=99999999999\nTop=7\nLeft=9\n")
                                        << "Error: Failed to get data for 'Port'";
        QTest::newRow("beyond 64 bits") << QByteArray("Port=0\nTop=99999999999999999999\nLeft=9\n")
                                        << "Error: Failed to get data for 'Top'";
    }
    void settingsOfTheWrongType() {
        QFETCH(QByteArray, lines);
        QFETCH(QString, box);
        TMainForm& form = Open();
        Close();
        fixture_->boxes.clear();
        fixture_->WriteSettings(lines);
        TMainForm& again = Open();
        QVERIFY2(BoxTexts().contains(box), qPrintable(BoxTexts().join(" | ")));
        if (!lines.contains("Top=\n") && !lines.contains("Top=999")) QCOMPARE(again.y(), 7);
        if (!lines.contains("Left=1, 2")) QCOMPARE(again.x(), 9);
        Q_UNUSED(form);
    }

    // A settings folder that cannot be written: the box, then shutdown goes on.
    void unwritableSettingsAtShutdown() {
        fixture_->WriteSettings("Port=0\n");
        TMainForm& form = Open();
        // The organisation's folder becomes a file, so nothing can be stored under it.
        QDir(fixture_->Settings()).removeRecursively();
        QDir().mkpath(fixture_->Settings());
        fixture_->WriteFile("config/ZENBOR", "not a folder");
        Q_UNUSED(form);
        Close();
        QCOMPARE(BoxTexts(), QStringList{"Error: Failed to set data for 'Port'"});
        QVERIFY(NothingWritten());
    }

    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("auto_exit");
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("entries");
        QTest::newRow("project") << QStringList{"later.lxp"} << Title("later.lxp") << 0 << false
                                 << 3;
        QTest::newRow("project -s")
            << QStringList{"later.lxp", "-s"} << Title("later.lxp") << 1 << true << 3;
        QTest::newRow("-S is not -s")
            << QStringList{"later.lxp", "-S"} << Title("later.lxp") << 0 << false << 3;
        QTest::newRow("-s alone") << QStringList{"-s"} << QString(kTitle) << 0 << false << 0;
        QTest::newRow("-s after a missing file")
            << QStringList{"missing.lxp", "-s"} << QString(kTitle) << 0 << false << 0;
        // "@unreadable": a name that exists but cannot be opened as a file.
        QTest::newRow("-s after an unreadable file")
            << QStringList{"@unreadable", "-s"} << Title("@unreadable") << 1 << false << 0;
    }
    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, title);
        QFETCH(int, auto_exit);
        QFETCH(bool, running);
        QFETCH(int, entries);
        fixture_->WriteSettings("Port=0\n");
        fixture_->WriteFile("later.lxp", kLaterProject);
        test_support::TempFolder other;
        const QString unreadable = QString::fromStdString(other.UnopenableFile("unreadable.lxp"));
        arguments.replaceInStrings("@unreadable", unreadable);
        title.replace("@unreadable", unreadable);
        // Relative names count from the current folder, and the title shows them as typed.
        QVERIFY(QDir::setCurrent(fixture_->folder.path()));
        TMainForm& form = Open(arguments);
        if (arguments[0] == unreadable) {
            QCOMPARE(BoxTexts(), QStringList{"Error: Cannot open file " + unreadable + kNotAFile});
        }
        QCOMPARE(ShownTitle(form), title);
        QVERIFY(form.ProjectPath().isEmpty());
        QCOMPARE(form.AutoExit(), auto_exit);
        QCOMPARE(form.Program().Running(), running);
        QCOMPARE(form.Program().EntryCount(), entries);
    }
    // OnFinished arms the countdown; the window closes on the fourth tick after it.
    void autoExitClosesOnTheFourthTickAfterTheRun() {
        fixture_->WriteSettings("Port=0\n");
        fixture_->WriteFile("short.lxp", kShortProject);
        TMainForm& form = Open({fixture_->File("short.lxp"), "-s"});
        form.show();
        QCOMPARE(form.AutoExit(), 1);
        QTRY_COMPARE(form.AutoExit(), 2);
        for (int tick = 1; tick <= 3; ++tick) {
            form.AutoExitTick();
            QCoreApplication::processEvents();
            QVERIFY2(form.isVisible(), qPrintable(QString("closed at tick %1").arg(tick)));
        }
        form.AutoExitTick();
        QTRY_VERIFY(!form.isVisible());
        QCOMPARE(fixture_->board_log->Calls(), (std::vector<std::string>{"connect", "write 1"}));
    }

    // A looping run never finishes; a run stopped by hand keeps the countdown armed.
    void loopingOrStoppedRunsNeverClose() {
        fixture_->WriteSettings("Port=0\n");
        fixture_->WriteFile("loop.lxp", kLoopingProject);
        TMainForm& form = Open({fixture_->File("loop.lxp"), "-s"});
        form.show();
        QVERIFY(form.Program().Loop());
        QTRY_VERIFY(fixture_->board_log->Calls().size() > 6);
        for (int tick = 0; tick < 6; ++tick) form.AutoExitTick();
        QCOMPARE(form.AutoExit(), 1);
        form.bStopClick();
        QVERIFY(!form.Program().Running());
        for (int tick = 0; tick < 6; ++tick) form.AutoExitTick();
        QCoreApplication::processEvents();
        QVERIFY(form.isVisible());
        QCOMPARE(form.AutoExit(), 1);
    }

    // Titles and ProjectPath through New, Open and Save As.
    void titlesThroughTheFileCommands() {
        fixture_->WriteSettings("Port=0\n");
        fixture_->WriteFile("later.lxp", kLaterProject);
        TMainForm& form = Open();
        const QString later = fixture_->File("later.lxp");
        const QString saved = fixture_->File("saved.lxp");
        auto& answers = fixture_->dialog_answers;

        answers = {later};
        form.OpenProject1Click();
        QCOMPARE(ShownTitle(form), Title(later));
        QCOMPARE(form.ProjectPath(), later);
        QCOMPARE(form.Program().EntryCount(), 3);

        answers = {std::nullopt};
        form.SaveAs1Click();
        QCOMPARE(ShownTitle(form), Title(later));
        QCOMPARE(form.ProjectPath(), later);

        answers = {saved};
        form.SaveAs1Click();
        QCOMPARE(ShownTitle(form), Title(saved));
        QCOMPARE(form.ProjectPath(), saved);
        QVERIFY(QFileInfo(saved).isFile());

        // Save As to a folder that does not exist: the box says why and what to do; the title
        // and the name to save to stay.
        const QString unwritable = fixture_->File("no-such-folder/x.lxp");
        answers = {unwritable};
        QVERIFY(!form.SaveAs1Click());
        QCOMPARE(BoxTexts(), QStringList{"Error: Cannot create file " + unwritable +
                                         ": No such file or directory\n\nCheck the name: the "
                                         "file or its folder does not exist."});
        QCOMPARE(ShownTitle(form), Title(saved));
        QCOMPARE(form.ProjectPath(), saved);
        fixture_->boxes.clear();

        // A typed name of a missing file: plain title, entries kept.
        answers = {fixture_->File("missing.lxp")};
        form.OpenProject1Click();
        QCOMPARE(ShownTitle(form), QString(kTitle));
        QVERIFY(form.ProjectPath().isEmpty());
        QCOMPARE(form.Program().EntryCount(), 3);

        answers = {saved};
        form.OpenProject1Click();
        QCOMPARE(form.ProjectPath(), saved);
        form.NewProject1Click();
        QCOMPARE(ShownTitle(form), QString(kTitle));
        QVERIFY(form.ProjectPath().isEmpty());
        QCOMPARE(form.Program().EntryCount(), 1);
        QCOMPARE(form.Grid().RowCount(), 1);

        // A file that cannot be read: its box, an empty program, plain title.
        test_support::TempFolder other;
        const QString unreadable = QString::fromStdString(other.UnopenableFile("x.lxp"));
        answers = {unreadable};
        form.OpenProject1Click();
        QCOMPARE(BoxTexts(), QStringList{"Error: Cannot open file " + unreadable + kNotAFile});
        QCOMPARE(ShownTitle(form), QString(kTitle));
        QVERIFY(form.ProjectPath().isEmpty());
        QCOMPARE(form.Program().EntryCount(), 0);
        form.NewProject1Click();
        QCOMPARE(form.Program().EntryCount(), 0);
        QCOMPARE(form.Grid().RowCount(), 1);
    }

    // KeyboardOff is set while a file dialog is open and follows the mode afterwards, also
    // when the command failed.
    void keyboardOffAroundTheFileDialogs_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("answer");
        for (const int mode : {int{TMainForm::kToggle}, int{TMainForm::kOff}}) {
            const QString m = mode == TMainForm::kOff ? "Off" : "Toggle";
            QTest::newRow(qPrintable(m + ", open, cancelled")) << mode << false << QString();
            QTest::newRow(qPrintable(m + ", open, unreadable")) << mode << false << "@unreadable";
            QTest::newRow(qPrintable(m + ", save as, cancelled")) << mode << true << QString();
            QTest::newRow(qPrintable(m + ", save as, unwritable")) << mode << true << "@unwritable";
        }
    }
    void keyboardOffAroundTheFileDialogs() {
        QFETCH(int, mode);
        QFETCH(bool, save);
        QFETCH(QString, answer);
        fixture_->WriteSettings("Port=0\n");
        TMainForm& form = Open();
        QVERIFY(!form.KeyboardOff());
        auto* item = form.findChild<QAbstractButton*>(
            mode == TMainForm::kOff ? "RadioGroup1_Off" : "RadioGroup1_Toggle");
        QVERIFY(item);
        item->click();
        QCOMPARE(form.KeyboardMode(), mode);
        QCOMPARE(form.KeyboardOff(), mode == TMainForm::kOff);
        test_support::TempFolder other;
        answer.replace("@unreadable", QString::fromStdString(other.UnopenableFile("x.lxp")));
        answer.replace("@unwritable", fixture_->File("no-such-folder/x.lxp"));
        fixture_->dialog_answers = {answer.isEmpty() ? std::nullopt : std::optional(answer)};
        if (save) {
            form.SaveAs1Click();
        } else {
            form.OpenProject1Click();
        }
        QCOMPARE(fixture_->keyboard_off_in_dialog, std::vector<bool>{true});
        QCOMPARE(form.KeyboardOff(), mode == TMainForm::kOff);
        QCOMPARE(fixture_->boxes.size(), answer.isEmpty() ? size_t{0} : size_t{1});
    }

    // The relay buttons' words, and the status strip showing the result.
    void relayButtons_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("O clears all 16 bits") << "bAllOFF" << 0x12F5 << 0x0000;
        QTest::newRow("I: relays on, bits 8 to 15 cleared") << "bAllON" << 0x1234 << 0x00FF;
        QTest::newRow("picture: relays 1 to 8 inverted") << "SpeedButton3" << 0x1234 << 0x12CB;
    }
    void relayButtons() {
        QFETCH(QString, button);
        QFETCH(int, before);
        QFETCH(int, after);
        fixture_->WriteSettings("Port=0\n");
        TMainForm& form = Open();
        form.Output().SetRelayState(static_cast<RelayWord>(before));
        auto* tool = form.findChild<QToolButton*>(button);
        QVERIFY(tool);
        QTest::mouseClick(tool, Qt::LeftButton);
        QCOMPARE(int{form.Output().RelayState()}, after);
        auto* strip = form.findChild<TFlagDisplay*>("StatusStrip");
        QVERIFY(strip);
        QTRY_COMPARE(int(strip->State()), after);
        QCOMPARE(fixture_->board_log->Calls().back(), "write " + std::to_string(after & 0xFF));
    }

    // A click on the status strip writes the strip's word to the relays.
    void statusStripClickSwitchesItsRelay() {
        fixture_->WriteSettings("Port=0\n");
        TMainForm& form = Open();
        form.show();
        auto* strip = form.findChild<TFlagDisplay*>("StatusStrip");
        const int cell = strip->CellSize();
        QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(2 * cell + cell / 2, cell / 2));
        QCOMPARE(int{form.Output().RelayState()}, 0x04);
        QCOMPARE(fixture_->board_log->Calls().back(), std::string("write 4"));
    }

    // A port library that cannot reach the port (the simulated one without its register file):
    // the label says why in the warning colour, its tooltip and one box say what to do.
    void portThatCannotBeReachedIsShownWhereTheUserLooks() {
        qunsetenv("LEXARO_SIMPORT");
        MainFormServices services = fixture_->Services({});
        services.library_search = LibrarySearch{
            .app_folder = LEXARO_SIMPORT_DIR, .installed_folder = {}, .system_path = false};
        form_ = std::make_unique<TMainForm>(std::move(services));
        fixture_->form = form_.get();
        auto* label = form_->findChild<QLabel*>("Label4");
        const QString refused = "LPT1 (0378): no register file (LEXARO_SIMPORT)";
        QTRY_COMPARE(label->text(), refused);
        QVERIFY(label->toolTip().contains("Set LEXARO_SIMPORT"));
        QCOMPARE(label->palette().color(QPalette::WindowText), WarningColour());
        QCOMPARE(fixture_->boxes.size(), size_t{1});
        QCOMPARE(fixture_->boxes[0].caption, QString(PortStatusLabel::kAdviceCaption));
        QVERIFY(fixture_->boxes[0].text.startsWith(refused));
        QVERIFY(label->geometry().right() < form_->findChild<QWidget*>("Shape1")->x());

        auto* selector = form_->findChild<QComboBox*>("ComboBox1");
        emit selector->activated(2);
        QTRY_COMPARE(label->text(), QString("LPT2 (0278): no register file (LEXARO_SIMPORT)"));
        QVERIFY2(fixture_->boxes.size() == 1, "the advice comes once");

        const QByteArray registers = QFile::encodeName(fixture_->folder.filePath("registers"));
        qputenv("LEXARO_SIMPORT", registers);
        emit selector->activated(0);
        emit selector->activated(3);
        QTRY_COMPARE(label->text(), QString("Port: LPT3 (03BC)"));
        QVERIFY(label->toolTip().isEmpty());
        QCOMPARE(label->palette().color(QPalette::WindowText),
                 form_->palette().color(QPalette::WindowText));
        qunsetenv("LEXARO_SIMPORT");
    }

    // Every menu has a mnemonic, and the buttons with a key name it with what they do.
    void menusHaveMnemonicsAndButtonsSayTheirKeys() {
        TMainForm& form = Open();
        for (QAction* menu : form.menuBar()->actions()) {
            QVERIFY2(menu->text().contains('&'), qPrintable(menu->text()));
        }
        const std::pair<const char*, const char*> hints[] = {
            {"SpeedButton3", "Invert all relays (F9)"}, {"bAllOFF", "Switch all relays off (F10)"},
            {"bAllON", "Switch all relays on (F11)"},   {"bStart", "Start the program (F12)"},
            {"bStop", "Stop the program (F12)"},
        };
        for (const auto& [name, hint] : hints) {
            QCOMPARE(form.findChild<QWidget*>(name)->toolTip(), QString(hint));
        }
    }

    // The port selector: an item connects its output; the empty item changes nothing.
    void portSelector() {
        TMainForm& form = Open();
        auto* selector = form.findChild<QComboBox*>("ComboBox1");
        auto* label = form.findChild<QLabel*>("Label4");
        QTRY_COMPARE(label->text(), QString("Port: LPT1 (0378)"));
        QCOMPARE(selector->currentText(), QString("LPT1 (378)"));
        emit selector->activated(4);
        QCOMPARE(form.Output().Port(), std::int16_t{0x378});
        emit selector->activated(0);
        QCOMPARE(form.Output().Port(), std::int16_t{0});
        QTRY_COMPARE(label->text(), QString("Port: USB (connected)"));
        QCOMPARE(fixture_->board_log->Calls(), (std::vector<std::string>{"close", "connect"}));
    }

    // The help commands take the second document when the first is missing or cannot be
    // opened; nothing happens when neither can.
    void helpDocuments_data() {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("openable");
        QTest::addColumn<QString>("opened");
        QTest::newRow("html") << QStringList{"readme.html", "readme.txt"} << QStringList{}
                              << "readme.html";
        QTest::newRow("only the text")
            << QStringList{"readme.txt"} << QStringList{} << "readme.txt";
        QTest::newRow("html not openable") << QStringList{"readme.html", "readme.txt"}
                                           << QStringList{"readme.txt"} << "readme.txt";
        QTest::newRow("neither") << QStringList{} << QStringList{} << QString();
    }
    void helpDocuments() {
        QFETCH(QStringList, present);
        QFETCH(QStringList, openable);
        QFETCH(QString, opened);
        fixture_->WriteSettings("Port=0\n");
        for (const QString& name : present) fixture_->WriteFile(name, "help");
        fixture_->openable_documents = openable;
        TMainForm& form = Open();
        form.Readme1Click();
        QCOMPARE(fixture_->opened_documents,
                 opened.isEmpty() ? std::vector<QString>{} : std::vector<QString>{opened});
        QVERIFY(fixture_->boxes.empty());
        QVERIFY(!form.KeyboardOff());
    }

    // A program changed since it was loaded or saved: close, Exit, Open and New ask "Save
    // changes to NAME?". Save writes the file and goes on, Discard goes on, Cancel keeps the
    // window, the program and its edits.
    void saveQuestion_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("answer");
        for (const char* command : {"close", "Exit", "Open", "New"}) {
            QTest::newRow(qPrintable(QString(command) + ", Save"))
                << command << int{QMessageBox::Save};
            QTest::newRow(qPrintable(QString(command) + ", Discard"))
                << command << int{QMessageBox::Discard};
            QTest::newRow(qPrintable(QString(command) + ", Cancel"))
                << command << int{QMessageBox::Cancel};
        }
    }
    void saveQuestion() {
        QFETCH(QString, command);
        QFETCH(int, answer);
        fixture_->WriteSettings("Port=0\n");
        fixture_->WriteFile("later.lxp", kLaterProject);
        fixture_->WriteFile("other.lxp", kShortProject);
        TMainForm& form = Open();
        form.show();
        const QString later = fixture_->File("later.lxp");
        fixture_->dialog_answers = {later};
        form.OpenProject1Click();
        QVERIFY(!form.Modified());
        QCOMPARE(ShownTitle(form), Title(later));
        // Relay 1 of the first row switched on: an edit.
        form.Grid().SetRow(0);
        form.Grid().PatternKey('1');
        QVERIFY(form.Modified());
        QCOMPARE(ShownTitle(form), Title(later) + "*");

        fixture_->answers = {static_cast<QMessageBox::StandardButton>(answer)};
        fixture_->dialog_answers = {fixture_->File("other.lxp")};
        if (command == "close") {
            form.close();
        } else if (command == "Exit") {
            form.Exit1Click();
        } else if (command == "Open") {
            form.OpenProject1Click();
        } else {
            form.NewProject1Click();
        }
        QCOMPARE(fixture_->questions, QStringList{"Save changes to later.lxp?"});
        QFile file(later);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        QCOMPARE(saved.contains("StateChange = -3600.000000000 0.000000000 FFFF0000 0"),
                 answer == QMessageBox::Save);
        const bool went_on = answer != QMessageBox::Cancel;
        if (command == "close" || command == "Exit") {
            QCOMPARE(form.isVisible(), !went_on);
        } else {
            QCOMPARE(form.Program().EntryCount(), went_on ? (command == "Open" ? 1 : 1) : 3);
            QCOMPARE(form.ProjectPath(), !went_on            ? later
                                         : command == "Open" ? fixture_->File("other.lxp")
                                                             : QString());
        }
        // Cancel keeps the edit; Open and New leave a program as its file (or New) has it.
        if (command == "Open" || command == "New") {
            QCOMPARE(form.Modified(), !went_on);
        } else {
            QCOMPARE(form.Modified(), answer != QMessageBox::Save);
        }
        if (!went_on) QCOMPARE(form.Program().Entry(0).Pattern.load(), PatternWord{0xFFFF0000});
    }

    // Without edits nobody is asked. Loading a looping program sets the "Loop" box, which is
    // no edit; a click on it is one, and so is every grid command.
    void whatCountsAsAnEdit() {
        fixture_->WriteSettings("Port=0\n");
        fixture_->WriteFile("loop.lxp", kLoopingProject);
        TMainForm& form = Open({fixture_->File("loop.lxp")});
        form.show();
        QVERIFY(form.Program().Loop());
        QVERIFY(!form.Modified());
        auto* loop = form.findChild<QCheckBox*>("CheckBox1");
        QVERIFY(loop && loop->isChecked());
        loop->click();
        QVERIFY(form.Modified());
        QVERIFY(!form.Program().Loop());
        form.Exit1Click();
        QCOMPARE(fixture_->questions.size(), 1);  // answered Cancel: still open
        QVERIFY(form.isVisible());

        fixture_->dialog_answers = {fixture_->File("saved.lxp")};
        QVERIFY(form.Save1Click());
        QVERIFY(!form.Modified());
        const std::vector<std::function<void()>> edits = {
            [&] { form.Grid().AddEntry(); },
            [&] { form.Grid().DeleteSelected(); },
            [&] { form.Grid().ShiftStart(1); },
            [&] { form.Grid().PatternKey('9'); },
        };
        for (const auto& edit : edits) {
            edit();
            QVERIFY(form.Modified());
            QVERIFY(form.Save1Click());
            QVERIFY(!form.Modified());
        }
        fixture_->questions.clear();
        form.NewProject1Click();
        form.Exit1Click();
        QVERIFY(fixture_->questions.isEmpty());
        QVERIFY(!form.isVisible());
    }

    // File > Location: the place goes into the saved file and comes back with it. A change is an
    // edit that the save question sees; OK without a change, and Cancel, are none.
    void locationRoundTripThroughTheFile() {
        fixture_->WriteSettings("Port=0\n");
        fixture_->WriteFile("later.lxp", kLaterProject);
        const QString path = fixture_->File("later.lxp");
        MainFormServices services = fixture_->Services({path});
        std::function<bool(TLocationDlg&)> answer;
        std::vector<std::optional<GeoLocation>> loaded;
        std::vector<bool> keyboard_off;
        services.run_location_dialog = [&](TLocationDlg& dialog) {
            loaded.push_back(dialog.ResultLocation());
            keyboard_off.push_back(form_->KeyboardOff());
            return answer(dialog);
        };
        form_ = std::make_unique<TMainForm>(std::move(services));
        fixture_->form = form_.get();
        TMainForm& form = *form_;
        auto* menu_item = form.findChild<QAction*>("Location1");
        QVERIFY(menu_item);
        QCOMPARE(menu_item->text(), QString("&Location\u2026"));

        answer = [](TLocationDlg& dialog) {
            dialog.UseLocation->setChecked(true);
            dialog.Latitude->setValue(-33.8688);
            dialog.Longitude->setValue(151.2093);
            return true;
        };
        menu_item->trigger();
        QCOMPARE(loaded.back(), std::nullopt);
        QCOMPARE(keyboard_off.back(), true);
        QVERIFY(!form.KeyboardOff());
        QCOMPARE(form.Program().Location(), (GeoLocation{-33.8688, 151.2093}));
        QVERIFY(form.Modified());
        form.Exit1Click();
        QCOMPARE(fixture_->questions, QStringList{"Save changes to later.lxp?"});
        // A file named on the command line is no ProjectPath: Save asks for the name.
        fixture_->dialog_answers = {path};
        QVERIFY(form.Save1Click());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        QVERIFY2(saved.contains("Location = -33.8688") && saved.contains(" 151.2093"),
                 saved.constData());

        // Read back from the file; the dialog shows it; Cancel and an unchanged OK are no edit.
        Close();
        TMainForm& again = Open({path});
        QCOMPARE(again.Program().Location(), (GeoLocation{-33.8688, 151.2093}));
        TLocationDlg shown;
        shown.LoadLocation(again.Program().Location());
        QVERIFY(shown.UseLocation->isChecked());
        QCOMPARE(shown.Latitude->text(), QString("-33.868800\u00B0"));
        QCOMPARE(shown.Longitude->value(), 151.2093);

        // No place any more: the file loses its Location line.
        services = fixture_->Services({path});
        services.run_location_dialog = [&](TLocationDlg& dialog) {
            dialog.UseLocation->setChecked(false);
            return true;
        };
        Close();
        form_ = std::make_unique<TMainForm>(std::move(services));
        form_->Location1Click();
        QCOMPARE(form_->Program().Location(), std::nullopt);
        QVERIFY(form_->Modified());
        fixture_->dialog_answers = {path};
        QVERIFY(form_->Save1Click());
        // The save put a new file in the old one's place.
        QFile resaved(path);
        QVERIFY(resaved.open(QIODevice::ReadOnly));
        const QByteArray without = resaved.readAll();
        QVERIFY(!without.contains("Location"));
        QVERIFY(without.contains("StateChange = -3600.000000000"));
    }

    // Degrees only in range, with a decimal point whatever the locale; unticked, the fields rest.
    void locationFieldsTakeOnlyPlaces() {
        TLocationDlg dialog;
        QVERIFY(!dialog.UseLocation->isChecked());
        QVERIFY(!dialog.Latitude->isEnabled());
        dialog.UseLocation->setChecked(true);
        QVERIFY(dialog.Latitude->isEnabled() && dialog.Longitude->isEnabled());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const auto type = [](QDoubleSpinBox* field, const QString& text) {
            field->setFocus();
            field->selectAll();
            QTest::keyClicks(field, text);
            QTest::keyClick(field, Qt::Key_Tab);
            return field->value();
        };
        QCOMPARE(type(dialog.Latitude, "95"), 9.0);
        QCOMPARE(type(dialog.Latitude, "-90"), -90.0);
        QCOMPARE(type(dialog.Longitude, "180.5"), 180.0);
        QCOMPARE(type(dialog.Longitude, "-71.5"), -71.5);
        QCOMPARE(type(dialog.Longitude, "12,5"), 125.0);
        QCOMPARE(dialog.ResultLocation(), (GeoLocation{-90, 125}));
    }

    // A Save that fails, or whose file dialog is cancelled, keeps the window.
    void failedSaveKeepsTheWindow() {
        fixture_->WriteSettings("Port=0\n");
        TMainForm& form = Open();
        form.show();
        form.Grid().AddEntry();
        fixture_->answers = {QMessageBox::Save, QMessageBox::Save};
        fixture_->dialog_answers = {std::nullopt, fixture_->File("no-such-folder/x.lxp")};
        form.close();
        QVERIFY(form.isVisible());
        form.close();
        QVERIFY(form.isVisible());
        QCOMPARE(fixture_->questions.size(), 2);
        QVERIFY(form.Modified());
    }

    // "-s" and a stop signal ask nothing: with edits, the file Save would write goes to the
    // unsaved-edits file; without, none is written.
    void unattendedCloseKeepsTheEdits_data() {
        QTest::addColumn<bool>("run_and_close");
        QTest::addColumn<bool>("edited");
        QTest::newRow("-s, edited") << true << true;
        QTest::newRow("-s, unchanged") << true << false;
        QTest::newRow("stop signal, edited") << false << true;
        QTest::newRow("stop signal, unchanged") << false << false;
    }
    void unattendedCloseKeepsTheEdits() {
        QFETCH(bool, run_and_close);
        QFETCH(bool, edited);
        fixture_->WriteSettings("Port=0\n");
        fixture_->WriteFile("later.lxp", kLaterProject);
        QStringList arguments{fixture_->File("later.lxp")};
        if (run_and_close) arguments << "-s";
        TMainForm& form = Open(arguments);
        form.show();
        if (edited) form.Grid().PatternKey('2');
        if (run_and_close) {
            form.close();
        } else {
            form.CloseUnattended();
        }
        QVERIFY(!form.isVisible());
        QVERIFY(fixture_->questions.isEmpty());
        QFile kept(fixture_->UnsavedFile());
        QCOMPARE(kept.exists(), edited);
        if (!edited) return;
        // What Save would have written.
        QVERIFY(SaveProject(form.Program(), fixture_->File("as-saved.lxp").toStdString(),
                            form.Output().Port()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QFile saved(fixture_->File("as-saved.lxp"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), saved.readAll());
    }

    // Kept edits are offered at the next start: Open loads them as unsaved edits of a new
    // program, Discard removes them, Cancel asks again next time.
    void keptEditsAreOfferedAtTheNextStart_data() {
        QTest::addColumn<int>("answer");
        QTest::newRow("Open") << int{QMessageBox::Open};
        QTest::newRow("Discard") << int{QMessageBox::Discard};
        QTest::newRow("Cancel") << int{QMessageBox::Cancel};
    }
    void keptEditsAreOfferedAtTheNextStart() {
        QFETCH(int, answer);
        fixture_->WriteSettings("Port=0\n");
        QDir().mkpath(QFileInfo(fixture_->UnsavedFile()).path());
        fixture_->WriteFile("state/lexaro/unsaved.lxp", kLaterProject);
        fixture_->answers = {static_cast<QMessageBox::StandardButton>(answer)};
        TMainForm& form = Open();
        QTRY_COMPARE(fixture_->questions.size(), 1);
        QVERIFY2(fixture_->questions[0].contains(fixture_->UnsavedFile()),
                 qPrintable(fixture_->questions[0]));
        const bool opened = answer == QMessageBox::Open;
        QCOMPARE(form.Program().EntryCount(), opened ? 3 : 0);
        QCOMPARE(form.Modified(), opened);
        QVERIFY(form.ProjectPath().isEmpty());
        QCOMPARE(ShownTitle(form), QString(kTitle) + (opened ? "*" : ""));
        QCOMPARE(QFileInfo::exists(fixture_->UnsavedFile()), answer == QMessageBox::Cancel);
    }

    // Space and Return on a focused button click it, in every keyboard mode: the key hook keeps
    // only the function keys.
    void spaceAndReturnClickTheFocusedButton_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("key");
        for (const int mode :
             {int{TMainForm::kHold}, int{TMainForm::kToggle}, int{TMainForm::kOff}}) {
            const char* name = mode == TMainForm::kHold     ? "Hold"
                               : mode == TMainForm::kToggle ? "Toggle"
                                                            : "Off";
            QTest::newRow(qPrintable(QString(name) + ", Space")) << mode << int{Qt::Key_Space};
            QTest::newRow(qPrintable(QString(name) + ", Return")) << mode << int{Qt::Key_Return};
            QTest::newRow(qPrintable(QString(name) + ", Enter")) << mode << int{Qt::Key_Enter};
        }
    }
    void spaceAndReturnClickTheFocusedButton() {
        QFETCH(int, mode);
        QFETCH(int, key);
        fixture_->WriteSettings("Port=0\n");
        TMainForm& form = Open();
        form.Grid().SetDialogRunner([](TlxTimeDlg&) { return false; });
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        const char* items[] = {"RadioGroup1_Hold", "RadioGroup1_Toggle", "RadioGroup1_Off"};
        form.findChild<QAbstractButton*>(items[mode])->click();
        QCOMPARE(form.KeyboardMode(), mode);
        for (const char* name : {"bInsert", "bEdit", "bDelete", "bStart", "bStop", "bStep",
                                 "CheckBox1", "SpeedButton3", "bAllOFF", "bAllON"}) {
            auto* button = form.findChild<QAbstractButton*>(name);
            QVERIFY2(button, name);
            button->setFocus(Qt::TabFocusReason);
            QVERIFY2(button->hasFocus(), name);
            QSignalSpy clicked(button, &QAbstractButton::clicked);
            QTest::keyClick(form.windowHandle(), static_cast<Qt::Key>(key));
            QVERIFY2(clicked.size() == 1,
                     qPrintable(QString("%1: %2 clicks").arg(name).arg(clicked.size())));
            QVERIFY2(!button->isDown(), name);
        }
        // Loop was switched on by its key: the program loops.
        QVERIFY(form.Program().Loop());
    }
};

}  // namespace lexaro

QTEST_MAIN(lexaro::MainFormTest)
#include "main_form_test.moc"
