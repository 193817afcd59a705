// The main window on fakes: start-up order, settings, the command line, the commands and the
// window state they leave.
#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "tests/support/temp_folder.h"
#include "tests/ui/main_form_fixture.h"
#include "ui/FlagDisplay.h"
#include "ui/MainForm.h"
#include "ui/PortStatusLabel.h"
#include "ui/ProgramGrid.h"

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

QString Title(const QString& path) {
    return QString(kTitle) + " - " + path;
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
        QCOMPARE(form.windowTitle(), QString(kTitle));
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
            QCOMPARE(BoxTexts(), QStringList{"Error: Cannot open file " + unreadable});
        }
        QCOMPARE(form.windowTitle(), title);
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
        QCOMPARE(form.windowTitle(), Title(later));
        QCOMPARE(form.ProjectPath(), later);
        QCOMPARE(form.Program().EntryCount(), 3);

        answers = {std::nullopt};
        form.SaveAs1Click();
        QCOMPARE(form.windowTitle(), Title(later));
        QCOMPARE(form.ProjectPath(), later);

        answers = {saved};
        form.SaveAs1Click();
        QCOMPARE(form.windowTitle(), Title(saved));
        QCOMPARE(form.ProjectPath(), saved);
        QVERIFY(QFileInfo(saved).isFile());

        // A typed name of a missing file: plain title, entries kept.
        answers = {fixture_->File("missing.lxp")};
        form.OpenProject1Click();
        QCOMPARE(form.windowTitle(), QString(kTitle));
        QVERIFY(form.ProjectPath().isEmpty());
        QCOMPARE(form.Program().EntryCount(), 3);

        answers = {saved};
        form.OpenProject1Click();
        QCOMPARE(form.ProjectPath(), saved);
        form.NewProject1Click();
        QCOMPARE(form.windowTitle(), QString(kTitle));
        QVERIFY(form.ProjectPath().isEmpty());
        QCOMPARE(form.Program().EntryCount(), 1);
        QCOMPARE(form.Grid().RowCount(), 1);

        // A file that cannot be read: its box, an empty program, plain title.
        test_support::TempFolder other;
        const QString unreadable = QString::fromStdString(other.UnopenableFile("x.lxp"));
        answers = {unreadable};
        form.OpenProject1Click();
        QCOMPARE(BoxTexts(), QStringList{"Error: Cannot open file " + unreadable});
        QCOMPARE(form.windowTitle(), QString(kTitle));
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
};

}  // namespace lexaro

QTEST_MAIN(lexaro::MainFormTest)
#include "main_form_test.moc"
