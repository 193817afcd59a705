// The built lexaro as a user answers it, under a virtual X display (xvfb-run -a): the question
// about unsaved edits on every way out, the edits kept when nobody can be asked, and the offer
// to open them at the next start.
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace lexaro {
namespace {

constexpr char kTitle[] = "Zenbor - Lexaro";
// The window's questions have this caption.
constexpr char kQuestion[] = "^Lexaro$";
constexpr int kMenuBarHeight = 19;
// Row 0's start cell and the File menu, in the window (menu bar included).
const QPoint kGridRow0(100, kMenuBarHeight + 47 + 8);
const QPoint kFileMenu(20, kMenuBarHeight / 2);
// The File menu's items, counted from the top.
enum FileItem { kNew = 1, kOpen = 2, kSave = 3, kSaveAs = 4, kLocation = 5, kExit = 6 };

constexpr char kProject[] = "looping = 0\r\nStateChange = -3600 0 FFFE0001 0\r\n";
constexpr char kOtherProject[] = "looping = 0\r\nStateChange = -60 0 FFFF0002 0\r\n";
// The project as Save writes it after "1" on its only row (relay 1 goes from on to unchanged).
constexpr char kEditedProject[] =
    "Port = 0\r\nlooping = 0\r\nStateChange = -3600.000000000 0.000000000 FFFF0000 0\r\n";

QByteArray Xdotool(const QStringList& arguments, bool* ok = nullptr) {
    QProcess tool;
    tool.start("xdotool", arguments);
    const bool done = tool.waitForFinished(5000) && tool.exitCode() == 0;
    if (ok) *ok = done;
    return tool.readAllStandardOutput().trimmed();
}

}  // namespace

class LexaroWindowTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir folder_;
    QProcess lexaro_;
    QByteArray window_;

    QString UnsavedFile() const { return folder_.filePath("state/lexaro/unsaved.lxp"); }
    QString Later() const { return folder_.filePath("later.lxp"); }
    QString Other() const { return folder_.filePath("other.lxp"); }
    static QByteArray Read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void Write(const QString& path, const QByteArray& text) const {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    // Settings, hidraw roots and the state folder of the test's own.
    void Start(const QStringList& arguments) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", folder_.filePath("config"));
        env.insert("XDG_STATE_HOME", folder_.filePath("state"));
        env.insert("LEXARO_SYSFS_ROOT", folder_.filePath("sys"));
        env.insert("LEXARO_DEV_ROOT", folder_.filePath("dev"));
        env.remove("QT_QPA_PLATFORM");
        lexaro_.setProcessEnvironment(env);
        lexaro_.start(LEXARO_PATH, arguments);
        QVERIFY(lexaro_.waitForStarted(5000));
        window_ = WaitForWindow(kTitle);
        QVERIFY2(!window_.isEmpty(), "no window");
    }
    // The first visible window whose name matches, waited for by the clock (the searches
    // themselves grow slow on a loaded machine); empty when none came or lexaro ended.
    QByteArray WaitForWindow(const QString& pattern, int ms = 60000) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms && lexaro_.state() != QProcess::NotRunning) {
            bool ok = false;
            const QByteArray found = Xdotool({"search", "--onlyvisible", "--name", pattern}, &ok);
            if (ok && !found.isEmpty()) return found.split('\n').first();
            QTest::qWait(100);
        }
        return {};
    }
    QString WindowName() { return QString::fromUtf8(Xdotool({"getwindowname", window_})); }
    bool Click(QPoint at) {
        bool ok = false;
        const QByteArray geometry = Xdotool({"getwindowgeometry", "--shell", window_}, &ok);
        int x = 0, y = 0;
        for (const QByteArray& line : geometry.split('\n')) {
            if (line.startsWith("X=")) x = line.mid(2).toInt();
            if (line.startsWith("Y=")) y = line.mid(2).toInt();
        }
        Xdotool(
            {"mousemove", QString::number(x + at.x()), QString::number(y + at.y()), "click", "1"},
            &ok);
        QThread::msleep(200);
        return ok;
    }
    bool Keys(const QStringList& keys) {
        bool ok = false;
        Xdotool(QStringList{"key", "--delay", "80"} + keys, &ok);
        QThread::msleep(300);
        return ok;
    }
    // File > Open and a name typed into the file dialog: the window then saves to that file.
    bool OpenFile(const QString& path) {
        if (!FileMenu(kOpen)) return false;
        QThread::msleep(800);
        bool ok = false;
        Xdotool({"type", "--delay", "40", path}, &ok);
        return ok && Keys({"Return"});
    }
    // "1" on row 0: relay 1 of the only entry cycles.
    bool Edit() { return Click(kGridRow0) && Keys({"1"}); }
    bool FileMenu(FileItem item) {
        QStringList keys;
        for (int i = 0; i < item; ++i) keys << "Down";
        return Click(kFileMenu) && Keys(keys << "Return");
    }
    // The question's keys: Return is Save (the default), Tab Return is Discard, Escape Cancel.
    bool Answer(const QString& keys) {
        if (WaitForWindow(kQuestion, 20000).isEmpty()) return false;
        return Keys(keys.split(' '));
    }
    bool Ended(int ms = 10000) {
        return lexaro_.waitForFinished(ms) && lexaro_.exitStatus() == QProcess::NormalExit &&
               lexaro_.exitCode() == 0;
    }
    void Stop() {
        if (lexaro_.state() == QProcess::NotRunning) return;
        lexaro_.kill();
        lexaro_.waitForFinished(10000);
    }

  private slots:
    void initTestCase() {
        QVERIFY(folder_.isValid());
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under xvfb-run -a");
        QDir().mkpath(folder_.filePath("config/ZENBOR"));
        QDir().mkpath(folder_.filePath("sys/class/hidraw"));
        QDir().mkpath(folder_.filePath("dev"));
    }
    void init() {
        Write(folder_.filePath("config/ZENBOR/LEXARO.conf"), "[MainForm]\nPort=0\nTop=0\nLeft=0\n");
        Write(Later(), kProject);
        Write(Other(), kOtherProject);
        QFile::remove(UnsavedFile());
    }
    void cleanup() { Stop(); }

    // Exit, Open and New with unsaved edits ask "Save changes to NAME?" (the close box asks
    // the same in the same handler; the display here has no window manager to send it).
    // Save writes the file and goes on; Discard goes on; Cancel keeps the window and the edits.
    void saveQuestion_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("keys");
        for (const char* command : {"Exit", "Open", "New"}) {
            QTest::newRow(qPrintable(QString(command) + ", Save")) << command << "Return";
            QTest::newRow(qPrintable(QString(command) + ", Discard")) << command << "Tab Return";
            QTest::newRow(qPrintable(QString(command) + ", Cancel")) << command << "Escape";
        }
    }
    void saveQuestion() {
        QFETCH(QString, command);
        QFETCH(QString, keys);
        Start({});
        if (QTest::currentTestFailed()) return;
        QVERIFY(OpenFile(Later()));
        QTRY_COMPARE(WindowName(), QString(kTitle) + " - " + Later());
        QVERIFY(Edit());
        QTRY_COMPARE(WindowName(), QString(kTitle) + " - " + Later() + "*");

        if (command == "Exit") {
            QVERIFY(FileMenu(kExit));
        } else if (command == "Open") {
            QVERIFY(FileMenu(kOpen));
        } else {
            QVERIFY(FileMenu(kNew));
        }
        QVERIFY2(Answer(keys), "no question");
        const bool save = keys == "Return";
        const bool went_on = keys != "Escape";
        if (went_on && command == "Open") {
            // The file dialog: a name typed, Return.
            QThread::msleep(800);
            bool ok = false;
            Xdotool({"type", "--delay", "40", Other()}, &ok);
            QVERIFY(ok && Keys({"Return"}));
        }
        const bool closes = command == "Exit";
        if (closes && went_on) {
            QVERIFY(Ended());
        } else {
            QTest::qWait(500);
            QCOMPARE(lexaro_.state(), QProcess::Running);
            QString title = QString(kTitle);
            if (!went_on) title += " - " + Later() + "*";
            if (went_on && command == "Open") title += " - " + Other();
            QTRY_COMPARE(WindowName(), title);
        }
        QCOMPARE(Read(Later()), QByteArray(save ? kEditedProject : kProject));
    }

    // Without edits nobody is asked: Exit closes at once.
    void noQuestionWithoutEdits() {
        Start({Later()});
        if (QTest::currentTestFailed()) return;
        QVERIFY(FileMenu(kExit));
        QVERIFY(Ended());
        QCOMPARE(Read(Later()), QByteArray(kProject));
        QVERIFY(!QFile::exists(UnsavedFile()));
    }

    // A stop signal with unsaved edits asks nothing: the file Save would write goes to
    // $XDG_STATE_HOME/lexaro/unsaved.lxp, and stderr says so. The next start offers it.
    void stopSignalKeepsTheEdits() {
        Start({});
        if (QTest::currentTestFailed()) return;
        QVERIFY(OpenFile(Later()));
        QVERIFY(Edit());
        QTRY_VERIFY(WindowName().endsWith('*'));
        ::kill(static_cast<pid_t>(lexaro_.processId()), SIGTERM);
        QVERIFY(Ended());
        // What Save writes (see saveQuestion); the project file itself is untouched.
        QCOMPARE(Read(UnsavedFile()), QByteArray(kEditedProject));
        QCOMPARE(Read(Later()), QByteArray(kProject));
        const QByteArray said = lexaro_.readAllStandardError();
        QVERIFY2(said.contains("unsaved changes written to " + UnsavedFile().toUtf8()), said);

        // Open: the kept edits, unsaved, in a window of no file; the kept file is gone.
        Start({});
        if (QTest::currentTestFailed()) return;
        QVERIFY2(Answer("Return"), "no offer");
        QTRY_COMPARE(WindowName(), QString(kTitle) + "*");
        QVERIFY(!QFile::exists(UnsavedFile()));
    }

    // A stop signal while the question is open closes it: nobody answered, so the edits are
    // kept as after any stop signal, and lexaro exits.
    void stopSignalDuringTheQuestion() {
        Start({});
        if (QTest::currentTestFailed()) return;
        QVERIFY(OpenFile(Later()));
        QVERIFY(Edit());
        QVERIFY(FileMenu(kExit));
        QVERIFY(!WaitForWindow(kQuestion, 20000).isEmpty());
        ::kill(static_cast<pid_t>(lexaro_.processId()), SIGTERM);
        QVERIFY(Ended());
        QCOMPARE(Read(UnsavedFile()), QByteArray(kEditedProject));
        QCOMPARE(Read(Later()), QByteArray(kProject));
    }

    // "-s": the window closes after the run without asking, keeping the edits.
    void runAndCloseKeepsTheEdits() {
        Write(Later(), "looping = 0\r\nStateChange = -1 0 FFFE0001 0\r\n");
        Start({Later(), "-s"});
        if (QTest::currentTestFailed()) return;
        QVERIFY(Edit());
        QVERIFY(Ended(30000));
        QVERIFY(Read(UnsavedFile()).contains("StateChange = -1.000000000 0.000000000 FFFF0000 0"));
    }
};

}  // namespace lexaro

QTEST_GUILESS_MAIN(lexaro::LexaroWindowTest)
#include "lexaro_window_test.moc"
