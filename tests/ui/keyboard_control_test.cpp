// The application-wide key hook, fed key events through a window as the platform delivers
// them: the words applied per mode, which keys reach the focused control, and F12.
#include <QStringList>
#include <QTest>
#include <QWidget>

#include "ui/KeyboardControl.h"

using namespace lexaro;

namespace {

// A KeyboardHost that reports the mode and off flag it is given and records what the hook asks of
// it. Each applied word is kept as eight upper-case hex digits, and each Start or Stop is logged,
// which also sets Running.
class RecordingHost : public KeyboardHost {
  public:
    int mode = kmToggle;
    bool off = false;
    bool running = false;
    QStringList applied;
    QStringList run_commands;

    int KeyboardMode() const override { return mode; }
    bool KeyboardOff() const override { return off; }
    void ApplyToRelays(PatternWord word) override {
        // Zero-padding makes 0x4 read 00000004, so table rows can give each word in full.
        applied << QString::number(word, 16).toUpper().rightJustified(8, '0');
    }
    bool Running() const override { return running; }
    void bStartClick() override {
        run_commands << "Start";
        running = true;
    }
    void bStopClick() override {
        run_commands << "Stop";
        running = false;
    }
};

// The focused control: records the key events that reach it.
class FocusedControl : public QWidget {
  public:
    QStringList received;
    // StrongFocus lets setFocus give this widget the keyboard, so keys the hook passes on land
    // here.
    FocusedControl() { setFocusPolicy(Qt::StrongFocus); }

  protected:
    void keyPressEvent(QKeyEvent* e) override { received << "P" + Name(e); }
    void keyReleaseEvent(QKeyEvent* e) override { received << "R" + Name(e); }

  private:
    static QString Name(QKeyEvent* e) {
        // Names an event as '*' for auto-repeat plus the key's text; an auto-repeated F1 release,
        // for example, is recorded as R*F1.
        return (e->isAutoRepeat() ? "*" : "") + QKeySequence(e->key()).toString();
    }
};

// One key event in a table: "P" press, "R" release, "*" auto-repeat (release and press pair),
// "A" holds Alt; then the key, e.g. "PF3", "RA", "*F1", "APF4".
void Send(QWindow* window, const QString& step) {
    QString rest = step;
    Qt::KeyboardModifiers mods;
    if (rest.startsWith('A')) {
        mods = Qt::AltModifier;
        rest.remove(0, 1);
    }
    const QChar kind = rest[0];
    const int key = QKeySequence::fromString(rest.mid(1))[0].key();
    // Only one-character keys such as A carry text: 'PA' gives 'a', while F keys and named keys
    // like Space are sent with none.
    const QString text = rest.size() == 2 ? rest.mid(1).toLower() : QString();
    // QTest's own entry into the platform's key delivery, which also sends auto-repeats.
    if (kind == '*') {
        // Each repeat is sent as a release then a press, both flagged as auto-repeat.
        qt_handleKeyEvent(window, QEvent::KeyRelease, key, mods, text, true);
        qt_handleKeyEvent(window, QEvent::KeyPress, key, mods, text, true);
    } else {
        qt_handleKeyEvent(window, kind == 'P' ? QEvent::KeyPress : QEvent::KeyRelease, key, mods,
                          text);
    }
}

}  // namespace

class KeyboardControlTest : public QObject {
    Q_OBJECT

  private slots:
    // The columns are the keyboard mode, the host's off flag, the key steps sent, the words
    // applied in order, and the events that reached the focused control, each space-separated.
    void key_table_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("off");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("applied");
        QTest::addColumn<QString>("received");

        // F3 works on bit 2 (0x4) and, in hold, on bit 18 too: bit 18 is clear in both words while
        // the other bits 16-31 stay set.
        QTest::newRow("hold F3: on while held") << int(kmHold) << false << "PF3 RF3"
                                                << "FFFB0004 FFFB0000"
                                                << "";
        QTest::newRow("hold F9: all on, then off") << int(kmHold) << false << "PF9 RF9"
                                                   << "FF0000FF FF000000"
                                                   << "";
        QTest::newRow("hold F8") << int(kmHold) << false << "PF8 RF8"
                                 << "FF7F0080 FF7F0000"
                                 << "";
        // Each repeated press applies the press word again. The repeat releases pass to the
        // control and do not end the hold, so the release word comes only once, at the end.
        QTest::newRow("hold repeats apply the same word")
            << int(kmHold) << false << "PF1 *F1 *F1 RF1"
            << "FFFE0001 FFFE0001 FFFE0001 FFFE0000"
            << "R*F1 R*F1";
        // In hold, F10 applies FF000000 and F11 applies FF0000FF on the press; both releases apply
        // nothing and reach the control.
        QTest::newRow("hold F10 and F11 act on the press only")
            << int(kmHold) << false << "PF10 RF10 PF11 RF11"
            << "FF000000 FF0000FF"
            << "RF10 RF11";
        QTest::newRow("hold lets other keys pass") << int(kmHold) << false << "PA RA"
                                                   << ""
                                                   << "PA RA";
        QTest::newRow("toggle F3 inverts once") << int(kmToggle) << false << "PF3 RF3"
                                                << "FFFF0004"
                                                << "";
        QTest::newRow("toggle F9") << int(kmToggle) << false << "PF9 RF9"
                                   << "FFFF00FF"
                                   << "";
        QTest::newRow("toggle repeats invert again") << int(kmToggle) << false << "PF1 *F1 *F1 RF1"
                                                     << "FFFF0001 FFFF0001 FFFF0001"
                                                     << "R*F1 R*F1";
        // Keys outside F1 to F11 reach the control on press and release; the F12 start and stop
        // this causes are not checked in this table.
        QTest::newRow("toggle passes other keys' releases")
            << int(kmToggle) << false << "PA RA PSpace RSpace PReturn RReturn PF12 RF12"
            << ""
            << "PA RA PSpace RSpace PReturn RReturn PF12 RF12";
        QTest::newRow("toggle swallows the releases of F1 to F11")
            << int(kmToggle) << false << "PF1 RF1 PF8 RF8 PF11 RF11"
            << "FFFF0001 FFFF0080 FF0000FF"
            << "";
        // In toggle, F10's release reaches the control while F11's is swallowed; in hold, both
        // releases pass.
        QTest::newRow("toggle F10 passes its release, F11 not")
            << int(kmToggle) << false << "PF10 RF10 PF11 RF11"
            << "FF000000 FF0000FF"
            << "RF10";
        // Alt with F4 reaches the control as plain PF4 and RF4, since Name records only the key;
        // Alt with F10 still applies its word.
        QTest::newRow("alt with a key passes") << int(kmToggle) << false << "APF4 ARF4"
                                               << ""
                                               << "PF4 RF4";
        QTest::newRow("alt with F10 acts") << int(kmToggle) << false << "APF10"
                                           << "FF000000"
                                           << "";
        QTest::newRow("off removes nothing") << int(kmOff) << true << "PF3 RF3 PF10 RF10"
                                             << ""
                                             << "PF3 RF3 PF10 RF10";
        // KeyboardOff alone disables the words, even in hold mode.
        QTest::newRow("a dialog switches the keys off") << int(kmHold) << true << "PF1 RF1"
                                                        << ""
                                                        << "PF1 RF1";
        QTest::newRow("F12 reaches the control") << int(kmHold) << false << "PF12 RF12"
                                                 << ""
                                                 << "PF12 RF12";
    }

    void key_table() {
        QFETCH(int, mode);
        QFETCH(bool, off);
        QFETCH(QString, keys);
        QFETCH(QString, applied);
        QFETCH(QString, received);

        RecordingHost host;
        host.mode = mode;
        host.off = off;
        // Installed on the application, the hook sees each key event before the focused control
        // does.
        KeyboardControl hook(host);
        qApp->installEventFilter(&hook);
        FocusedControl control;
        control.show();
        control.activateWindow();
        // Key events go to the active window's focus widget, so the window must be active first.
        QVERIFY(QTest::qWaitForWindowActive(&control));
        control.setFocus();

        for (const QString& step : keys.split(' ')) Send(control.windowHandle(), step);
        // The hook is removed before any QCOMPARE can return early, while hook, host and control
        // all still exist.
        qApp->removeEventFilter(&hook);

        QCOMPARE(host.applied.join(' '), applied);
        QCOMPARE(control.received.join(' '), received);
    }

    void F12_starts_and_stops_in_every_mode() {
        // F12 must work even in off mode, where host.off is also set.
        for (int mode : {kmHold, kmToggle, kmOff}) {
            RecordingHost host;
            host.mode = mode;
            host.off = mode == kmOff;
            KeyboardControl hook(host);
            qApp->installEventFilter(&hook);
            FocusedControl control;
            control.show();
            QVERIFY(QTest::qWaitForWindowActive(&control));
            control.setFocus();
            for (const char* step : {"PF12", "RF12", "PF12", "RF12"}) {
                Send(control.windowHandle(), step);
            }
            qApp->removeEventFilter(&hook);
            // Running starts false, so the first F12 press starts and the second stops; both
            // presses still reach the control.
            QCOMPARE(host.run_commands, QStringList({"Start", "Stop"}));
            QCOMPARE(control.received.count("PF12"), 2);
        }
    }
};

QTEST_MAIN(KeyboardControlTest)
#include "keyboard_control_test.moc"
