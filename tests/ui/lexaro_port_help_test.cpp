// The built lexaro under a virtual X display, where a desktop user looks: a parallel port the
// port library cannot reach, and the help documents without any desktop helper on PATH.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace lexaro {
namespace {

constexpr char kTitle[] = "^Zenbor - Lexaro$";

bool Xdotool(const QStringList& arguments, QByteArray* output = nullptr) {
    QProcess tool;
    tool.start("xdotool", arguments);
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0) return false;
    if (output) *output = tool.readAllStandardOutput();
    QThread::msleep(150);
    return true;
}

// Waits by the clock (xdotool's own time grows with the machine's load) until a visible window
// has a name matching pattern; false after 60 s or once lexaro has ended.
bool WaitForWindow(QProcess& lexaro, const QString& pattern) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000 && lexaro.state() != QProcess::NotRunning) {
        if (Xdotool({"search", "--onlyvisible", "--name", pattern})) return true;
        QThread::msleep(100);
    }
    return false;
}

}  // namespace

class LexaroPortHelpTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir folder_;

    void Start(QProcess& lexaro, const QString& executable, const QByteArray& settings,
               const QProcessEnvironment& extra = {}) {
        QFile file(folder_.filePath("config/ZENBOR/LEXARO.conf"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(settings);
        file.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", folder_.filePath("config"));
        env.insert("LEXARO_SYSFS_ROOT", folder_.filePath("sys"));
        env.insert("LEXARO_DEV_ROOT", folder_.filePath("dev"));
        env.remove("QT_QPA_PLATFORM");
        for (const QString& name : extra.keys()) env.insert(name, extra.value(name));
        lexaro.setProcessEnvironment(env);
        lexaro.start(executable, {});
        QVERIFY(lexaro.waitForStarted(5000));
    }
    static void Stop(QProcess& lexaro) {
        lexaro.terminate();
        if (!lexaro.waitForFinished(10000)) lexaro.kill();
        lexaro.waitForFinished(5000);
    }

  private slots:
    void initTestCase() {
        QVERIFY(folder_.isValid());
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under xvfb-run -a");
        QDir().mkpath(folder_.filePath("config/ZENBOR"));
        QDir().mkpath(folder_.filePath("sys/class/hidraw"));
        QDir().mkpath(folder_.filePath("dev"));
        QDir().mkpath(folder_.filePath("empty-bin"));
    }

    // The simulated port library refuses (its register file cannot be made): the user is told
    // in a box that waits for nobody, so the window stays usable and closes on SIGTERM.
    void portThatCannotBeReachedIsAdvisedInABox() {
        QProcess lexaro;
        QProcessEnvironment extra;
        extra.insert("LEXARO_SIMPORT", folder_.filePath("no-such-folder/registers"));
        Start(lexaro, LEXARO_SIMPORT_LEXARO, "[MainForm]\nPort=888\n", extra);
        QVERIFY(WaitForWindow(lexaro, kTitle));
        QVERIFY2(WaitForWindow(lexaro, "^The relays are not driven$"),
                 lexaro.readAllStandardError().constData());
        Stop(lexaro);
        QCOMPARE(lexaro.exitCode(), 0);
    }

    // Each help command opens its document in the program's own window, with no xdg-open (nor
    // anything else) on PATH.
    void helpOpensEachDocumentWithoutDesktopHelpers_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("title");
        QTest::newRow("Readme") << "r"
                                << "^Lexaro Help - .*[Rr]eadme";
        QTest::newRow("Help (English)") << "h"
                                        << "^Lexaro Help - .*[Hh]elp";
        QTest::newRow("Hilfe (Deutsch)") << "d"
                                         << "^Lexaro Help - .*[Hh]ilfe";
    }
    void helpOpensEachDocumentWithoutDesktopHelpers() {
        QFETCH(QString, item);
        QFETCH(QString, title);
        QProcess lexaro;
        QProcessEnvironment extra;
        extra.insert("PATH", folder_.filePath("empty-bin"));
        Start(lexaro, LEXARO_PATH, "[MainForm]\nPort=0\nTop=0\nLeft=0\n", extra);
        QVERIFY(WaitForWindow(lexaro, kTitle));
        QByteArray found;
        QVERIFY(Xdotool({"search", "--onlyvisible", "--name", kTitle}, &found));
        const QByteArray window = found.split('\n').first();
        QVERIFY(Xdotool({"windowfocus", "--sync", window}));
        QVERIFY(Xdotool({"key", "--delay", "100", "alt+h", item}));
        QVERIFY2(WaitForWindow(lexaro, title), qPrintable(title));
        Stop(lexaro);
    }
};

}  // namespace lexaro

QTEST_GUILESS_MAIN(lexaro::LexaroPortHelpTest)
#include "lexaro_port_help_test.moc"
