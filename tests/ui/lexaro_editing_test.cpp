// The built lexaro as a user edits a program in it: keys and clicks under a virtual X display
// (xvfb-run -a), then Save As, and the saved file compared line by line.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace lexaro {
namespace {

// Places in the window's client area (below the menu bar), from the form's layout.
constexpr int kMenuBarHeight = 19;
const QPoint kNewSeconds(456 + 152 + 20, 48 + 32 + 11);
const QPoint kNewStripRelay1(456 + 34 + 8, 48 + 66 + 8);
constexpr int kGridTop = 47;
constexpr int kStripLeft = 20 + 1 + 162 + 1 + 102 + 1;
const QPoint kFileMenu(20, -kMenuBarHeight / 2);

QPoint GridStart(int row) {
    return {100, kGridTop + row * 16 + 8};
}
QPoint GridStrip(int row, int relay) {
    return {kStripLeft + (relay - 1) * 16 + 8, kGridTop + row * 16 + 8};
}

bool Xdotool(const QStringList& arguments, QByteArray* output = nullptr) {
    QProcess tool;
    tool.start("xdotool", arguments);
    if (!tool.waitForFinished(5000) || tool.exitCode() != 0) return false;
    if (output) *output = tool.readAllStandardOutput();
    // Give the window time to act on what it was sent.
    QThread::msleep(150);
    return true;
}

}  // namespace

class LexaroEditingTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir folder_;
    QPoint client_;  // the client area's top-left on the screen

    bool Click(QPoint at) {
        const QPoint p = client_ + at;
        return Xdotool(
            {"mousemove", "--sync", QString::number(p.x()), QString::number(p.y()), "click", "1"});
    }
    bool Keys(const QStringList& keys) {
        return Xdotool(QStringList{"key", "--delay", "60"} + keys);
    }
    bool Type(const QString& text) { return Xdotool({"type", "--delay", "60", text}); }
    // A number into a "New" or dialog field that has the focus.
    bool Replace(const QString& text) { return Keys({"ctrl+a"}) && Type(text); }

  private slots:
    void edit_with_keys_and_mouse_then_save_as() {
        QVERIFY(folder_.isValid());
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under xvfb-run -a");
        QDir().mkpath(folder_.filePath("config/ZENBOR"));
        QDir().mkpath(folder_.filePath("sys/class/hidraw"));
        QDir().mkpath(folder_.filePath("dev"));
        QFile settings(folder_.filePath("config/ZENBOR/LEXARO.conf"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[MainForm]\nPort=0\nTop=0\nLeft=0\n");
        settings.close();

        QProcess lexaro;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", folder_.filePath("config"));
        env.insert("XDG_STATE_HOME", folder_.filePath("state"));
        env.insert("LEXARO_SYSFS_ROOT", folder_.filePath("sys"));
        env.insert("LEXARO_DEV_ROOT", folder_.filePath("dev"));
        env.remove("QT_QPA_PLATFORM");
        lexaro.setProcessEnvironment(env);
        lexaro.start(LEXARO_PATH, {});
        QVERIFY(lexaro.waitForStarted(5000));

        QByteArray found;
        QVERIFY(
            Xdotool({"search", "--sync", "--onlyvisible", "--name", "^Zenbor - Lexaro$"}, &found));
        const QByteArray window = found.split('\n').first();
        QByteArray geometry;
        QVERIFY(Xdotool({"getwindowgeometry", "--shell", window}, &geometry));
        int x = 0, y = 0;
        for (const QByteArray& line : geometry.split('\n')) {
            if (line.startsWith("X=")) x = line.mid(2).toInt();
            if (line.startsWith("Y=")) y = line.mid(2).toInt();
        }
        client_ = QPoint(x, y + kMenuBarHeight);

        // Two entries from the "New" group: 2 s with all relays off, then 5 s with relay 1 on.
        QVERIFY(Click(kNewSeconds) && Replace("2") && Keys({"Return"}));
        QVERIFY(Click(kNewStripRelay1));
        QVERIFY(Click(kNewSeconds) && Replace("5") && Keys({"Return"}));
        // Rows: 2 s, 5 s. A click on row 0's strip switches its relay 3 on.
        QVERIFY(Click(GridStrip(0, 3)));
        // Row 1: "9" steps every relay; Shift+Up one second earlier; Alt+Down a minute later.
        QVERIFY(Click(GridStart(1)) && Keys({"9", "shift+Up", "alt+Down"}));
        // Insert adds another 5 s entry (relay 1 on), Ctrl+Down moves it 50 ms later.
        QVERIFY(Keys({"Insert", "ctrl+Down"}));
        // Rows: 2 s, 5.05 s, 64 s. Enter on row 0 edits it: 7 s in the dialog, Enter confirms.
        QVERIFY(Click(GridStart(0)) && Keys({"Return"}));
        QVERIFY(Xdotool({"search", "--sync", "--onlyvisible", "--name", "^Enter a Time $"}));
        QVERIFY(Replace("7") && Keys({"Return"}));

        // File, Save As, and a name typed into the file dialog.
        const QString path = folder_.filePath("built.lxp");
        QVERIFY(Click(kFileMenu) && Keys({"Down", "Down", "Down", "Down", "Return"}));
        QThread::msleep(500);
        QVERIFY(Type(path) && Keys({"Return"}));

        QFile saved(path);
        QElapsedTimer waited;
        waited.start();
        while (!saved.exists() && waited.elapsed() < 5000) QThread::msleep(50);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromLatin1(saved.readAll()),
                 QString("Port = 0\r\n"
                         "looping = 0\r\n"
                         "StateChange = -5.050000000 0.000000000 1 0\r\n"
                         "StateChange = -7.000000000 0.000000000 4 0\r\n"
                         "StateChange = -64.000000000 0.000000000 100FE 0\r\n"));

        lexaro.terminate();
        QVERIFY(lexaro.waitForFinished(10000));
    }
};

}  // namespace lexaro

QTEST_GUILESS_MAIN(lexaro::LexaroEditingTest)
#include "lexaro_editing_test.moc"
