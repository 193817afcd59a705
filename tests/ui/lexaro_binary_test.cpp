// The built lexaro as a user runs it, on the display the test runs under (xvfb-run -a): closing
// from outside, the unattended "-s" run, and no display at all.
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace lexaro {
namespace {

constexpr char kTitle[] = "Zenbor - Lexaro";

}  // namespace

class LexaroBinaryTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir folder_;

    // Settings and hidraw roots of the test's own: Port 0, and no boards to be found.
    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", folder_.filePath("config"));
        env.insert("XDG_STATE_HOME", folder_.filePath("state"));
        env.insert("LEXARO_SYSFS_ROOT", folder_.filePath("sys"));
        env.insert("LEXARO_DEV_ROOT", folder_.filePath("dev"));
        env.remove("QT_QPA_PLATFORM");
        return env;
    }
    QByteArray Settings() const {
        QFile file(folder_.filePath("config/ZENBOR/LEXARO.conf"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString WriteProject(const QString& name, const QByteArray& text) const {
        QFile file(folder_.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(text);
        return file.fileName();
    }
    // True once a window of the title is mapped on the display.
    static bool WindowShown(const QString& title) {
        QProcess search;
        search.start("xdotool", {"search", "--onlyvisible", "--name", title});
        search.waitForFinished(5000);
        return search.exitCode() == 0;
    }
    // Waits until the window is mapped, by the clock: QTRY's time-out counts only its own
    // pauses, not the time each xdotool search takes, which grows with the machine's load.
    // Gives up at once when lexaro has ended, and says how.
    static void WaitForWindow(QProcess& lexaro) {
        QElapsedTimer clock;
        clock.start();
        while (!WindowShown(kTitle)) {
            QVERIFY2(lexaro.state() != QProcess::NotRunning,
                     qPrintable(QString("lexaro ended (status %1) before its window showed: %2")
                                    .arg(lexaro.exitCode())
                                    .arg(QString::fromLocal8Bit(lexaro.readAllStandardError()))));
            QVERIFY2(clock.elapsed() < 60000, "no window within 60 s");
            QTest::qWait(100);
        }
    }
    void Start(QProcess& lexaro, const QStringList& arguments) {
        lexaro.setProcessEnvironment(Environment());
        lexaro.start(LEXARO_PATH, arguments);
        QVERIFY(lexaro.waitForStarted(5000));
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
        QFile settings(folder_.filePath("config/ZENBOR/LEXARO.conf"));
        settings.open(QIODevice::WriteOnly | QIODevice::Truncate);
        settings.write("[MainForm]\nPort=0\nTop=200\nLeft=100\n");
    }

    // SIGTERM, SIGINT and SIGHUP close the window as Exit does: shutdown runs, the settings
    // are written, the status is 0.
    void signalsCloseTheWindow_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void signalsCloseTheWindow() {
        QFETCH(int, signal);
        // Only Port: the window's place appears when shutdown writes the settings.
        QFile settings(folder_.filePath("config/ZENBOR/LEXARO.conf"));
        settings.open(QIODevice::WriteOnly | QIODevice::Truncate);
        settings.write("[MainForm]\nPort=0\n");
        settings.close();
        QProcess lexaro;
        Start(lexaro, {});
        WaitForWindow(lexaro);
        if (QTest::currentTestFailed()) return;
        ::kill(static_cast<pid_t>(lexaro.processId()), signal);
        QVERIFY(lexaro.waitForFinished(10000));
        QCOMPARE(lexaro.exitStatus(), QProcess::NormalExit);
        QCOMPARE(lexaro.exitCode(), 0);
        const QByteArray saved = Settings();
        QVERIFY2(saved.contains("Port=0") && saved.contains("Top=") && saved.contains("Left="),
                 saved);
    }

    // A stop signal while an error box is open, at start-up (a setting of the wrong type) or at
    // shutdown after Exit (settings that cannot be written), closes the box, and lexaro exits.
    void signalClosesAnErrorBox_data() {
        QTest::addColumn<bool>("at_start");
        QTest::newRow("start-up") << true;
        QTest::newRow("shutdown") << false;
    }
    void signalClosesAnErrorBox() {
        QFETCH(bool, at_start);
        QFile settings(folder_.filePath("config/ZENBOR/LEXARO.conf"));
        settings.open(QIODevice::WriteOnly | QIODevice::Truncate);
        settings.write(at_start ? "[MainForm]\nPort=abc\n" : "[MainForm]\nPort=0\n");
        settings.close();
        QProcess lexaro;
        Start(lexaro, {});
        const pid_t pid = static_cast<pid_t>(lexaro.processId());
        if (!at_start) {
            WaitForWindow(lexaro);
            if (QTest::currentTestFailed()) return;
            // The settings' folder becomes a file: the shutdown's write fails with a box.
            QDir(folder_.filePath("config/ZENBOR")).removeRecursively();
            QFile blocker(folder_.filePath("config/ZENBOR"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            blocker.close();
            // File > Exit by its keys; a stop signal would show no box, asking nobody.
            QProcess keys;
            keys.start("sh", {"-c",
                              "eval $(xdotool search --onlyvisible --name 'Zenbor - Lexaro' "
                              "getwindowgeometry --shell) && xdotool mousemove $((X + 20)) "
                              "$((Y + 9)) click 1 sleep 0.5 key --delay 100 Down Down Down "
                              "Down Down Return"});
            QVERIFY(keys.waitForFinished(20000));
        }
        QElapsedTimer clock;
        clock.start();
        while (!WindowShown("^Error$") && lexaro.state() == QProcess::Running &&
               clock.elapsed() < 60000) {
            QTest::qWait(100);
        }
        QVERIFY2(lexaro.state() == QProcess::Running, "lexaro ended without its box");
        ::kill(pid, SIGTERM);
        QVERIFY(lexaro.waitForFinished(10000));
        QCOMPARE(lexaro.exitStatus(), QProcess::NormalExit);
        QCOMPARE(lexaro.exitCode(), 0);
        if (!at_start) {
            QFile::remove(folder_.filePath("config/ZENBOR"));
            QDir().mkpath(folder_.filePath("config/ZENBOR"));
        }
    }

    // "-s": the window closes 3 to 4 seconds after the last firing (a tick is a second, the
    // fourth after the run ended closes it).
    void unattendedRunClosesAfterTheRun() {
        const QString project =
            WriteProject("short.lxp", "looping = 0\r\nStateChange = -0.5 0 FFFE0001 0\r\n");
        QProcess lexaro;
        QElapsedTimer clock;
        clock.start();
        Start(lexaro, {project, "-s"});
        QVERIFY(lexaro.waitForFinished(20000));
        const qint64 after_last_firing = clock.elapsed() - 500;
        QCOMPARE(lexaro.exitCode(), 0);
        QVERIFY2(after_last_firing >= 3000, qPrintable(QString::number(after_last_firing)));
    }

    // A looping "-s" run never closes the window.
    void loopingUnattendedRunStaysOpen() {
        const QString project =
            WriteProject("loop.lxp", "looping = 1\r\nStateChange = -0.2 0 FFFF0001 0\r\n");
        QProcess lexaro;
        Start(lexaro, {project, "-s"});
        QVERIFY(!lexaro.waitForFinished(6000));
        lexaro.terminate();
        QVERIFY(lexaro.waitForFinished(10000));
        QCOMPARE(lexaro.exitCode(), 0);
    }

    // Started with standard output and error closed, the window's descriptors 1 and 2 are
    // /dev/null, not the display's connection or a file it opened, where Qt's warnings would land.
    void closedStandardDescriptorsAreOpenedOnDevNull() {
        QProcess lexaro;
        lexaro.setProcessEnvironment(Environment());
        lexaro.start("/bin/sh", {"-c", "exec \"$0\" >&- 2>&-", LEXARO_PATH});
        QVERIFY(lexaro.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(WindowShown(kTitle), 60000);
        for (const int fd : {1, 2}) {
            const QString link = QString("/proc/%1/fd/%2").arg(lexaro.processId()).arg(fd);
            QCOMPARE(QFile::symLinkTarget(link), QString("/dev/null"));
        }
        lexaro.terminate();
        QVERIFY(lexaro.waitForFinished(10000));
        QCOMPARE(lexaro.exitCode(), 0);
    }

    // Without a display: one line that says so, status 1, no abort.
    void noDisplay() {
        QProcess lexaro;
        QProcessEnvironment env = Environment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        lexaro.setProcessEnvironment(env);
        lexaro.start(LEXARO_PATH, {});
        QVERIFY(lexaro.waitForFinished(10000));
        QCOMPARE(lexaro.exitStatus(), QProcess::NormalExit);
        QCOMPARE(lexaro.exitCode(), 1);
        const QByteArray said = lexaro.readAllStandardError();
        QCOMPARE(said.count('\n'), 1);
        QVERIFY2(said.contains("display") && said.contains("lexaro-cli"), said);
    }

    // A display named but not there: the same line.
    void unreachableDisplay() {
        QProcess lexaro;
        QProcessEnvironment env = Environment();
        env.insert("DISPLAY", ":987");
        lexaro.setProcessEnvironment(env);
        lexaro.start(LEXARO_PATH, {});
        QVERIFY(lexaro.waitForFinished(10000));
        QCOMPARE(lexaro.exitStatus(), QProcess::NormalExit);
        QCOMPARE(lexaro.exitCode(), 1);
        QVERIFY(lexaro.readAllStandardError().contains("lexaro-cli"));
    }
};

}  // namespace lexaro

QTEST_GUILESS_MAIN(lexaro::LexaroBinaryTest)
#include "lexaro_binary_test.moc"
