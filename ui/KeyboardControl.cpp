/*
 * Turns the key events that an application-wide filter sees into the hook's four key messages,
 * decides for each one whether it is swallowed and which relay word it applies, and passes both
 * words and F12's start or stop to the KeyboardHost. eventFilter acts only where the receiver is a
 * window. It drops X11 auto-repeat releases, asks ApplicationEvents1Message for a verdict, applies
 * its word and then checks for F12. The rule function works on its arguments alone.
 */
#include "ui/KeyboardControl.h"

#include <QKeyEvent>

namespace lexaro {
namespace {

// Words for F1 to F9, and F10 and F11, by mode; relay n is bit n - 1, and every word keeps
// bits 8 to 15 of the relay state.
PatternWord HoldPressWord(int key) {
    // In Hold, F9 and F11 give the same word. For F1 to F8 the word is built from the relay bit:
    // key 3 gives relay 0x4 and the word 0xFFFB0004.
    if (key == 9 || key == 11) return 0xFF0000FF;
    if (key == 10) return 0xFF000000;
    const PatternWord relay = 1u << (key - 1);
    return (0xFFFFu & ~relay) << 16 | relay;
}

PatternWord HoldReleaseWord(int key) {
    // Except for F9, a release keeps the press word's high half and clears the low half: key 3
    // gives 0xFFFB0000.
    if (key == 9) return 0xFF000000;
    const PatternWord relay = 1u << (key - 1);
    return (0xFFFFu & ~relay) << 16;
}

PatternWord TogglePressWord(int key) {
    if (key == 9) return 0xFFFF00FF;
    if (key == 10) return 0xFF000000;
    if (key == 11) return 0xFF0000FF;
    // Key 3 gives 0xFFFF0004.
    return 0xFFFF0000 | 1u << (key - 1);
}

bool IsHoldOrToggle(int mode) {
    return mode == kmHold || mode == kmToggle;
}

int FunctionKey(int qt_key) {
    // Relies on Qt's F1 to F12 key codes being consecutive: F1 maps to 1 and F12 to 12, and every
    // other key maps to 0.
    if (qt_key >= Qt::Key_F1 && qt_key <= Qt::Key_F12) return qt_key - Qt::Key_F1 + 1;
    return 0;
}

std::optional<KeyMessage> MessageOf(const QKeyEvent& key) {
    const bool system = key.key() == Qt::Key_F10 || key.key() == Qt::Key_Alt ||
                        key.modifiers().testFlag(Qt::AltModifier);
    if (key.type() == QEvent::KeyPress) {
        return system ? KeyMessage::SysKeyDown : KeyMessage::KeyDown;
    }
    // X11 repeats a held key as release and press pairs; the release of such a pair is no
    // release of the key.
    if (key.isAutoRepeat()) return std::nullopt;
    return system ? KeyMessage::SysKeyUp : KeyMessage::KeyUp;
}

}  // namespace

KeyVerdict ApplicationEvents1Message(KeyMessage message, int key, int mode, bool keyboard_off) {
    // Both cases give a default verdict: not handled and no word, so the key goes on to the
    // focused control.
    if (message == KeyMessage::SysKeyUp || keyboard_off) return {};
    KeyVerdict verdict;
    verdict.handled = true;
    switch (message) {
        case KeyMessage::KeyUp:
            // Outside "Hold" the releases of F1 to F11 are swallowed. Other keys pass: a button
            // clicks on the release of Space.
            if (mode != kmHold) {
                // In Toggle and Off, releases of F1 to F11 are swallowed without a word.
                verdict.handled = key >= 1 && key <= 11;
                return verdict;
            }
            if (key >= 1 && key <= 9) {
                verdict.apply = HoldReleaseWord(key);
            } else {
                // In Hold, F10 and F11 releases pass on, like any other key.
                verdict.handled = false;
            }
            return verdict;
        case KeyMessage::KeyDown:
            if (!IsHoldOrToggle(mode)) return verdict;
            if ((key >= 1 && key <= 9) || key == 11) {
                verdict.apply = mode == kmHold ? HoldPressWord(key) : TogglePressWord(key);
            } else {
                verdict.handled = false;
            }
            return verdict;
        case KeyMessage::SysKeyDown:
            // F10 is swallowed in every mode, but it applies a word only in Hold or Toggle.
            if (key != 10) {
                verdict.handled = false;
            } else if (IsHoldOrToggle(mode)) {
                verdict.apply = HoldPressWord(10);
            }
            return verdict;
        case KeyMessage::SysKeyUp:
            break;
    }
    return {};
}

KeyboardControl::KeyboardControl(KeyboardHost& host, QObject* parent)
    : QObject(parent), host_(host) {}

bool KeyboardControl::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Only presses and releases whose receiver is a window pass this check; every later delivery
    // of the same event is left to the base filter.
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !watched->isWindowType()) {
        return QObject::eventFilter(watched, event);
    }
    const auto& key = static_cast<const QKeyEvent&>(*event);
    const std::optional<KeyMessage> message = MessageOf(key);
    // An auto-repeat release is let through untouched.
    if (!message) return false;
    const int function_key = FunctionKey(key.key());
    const KeyVerdict verdict = ApplicationEvents1Message(*message, function_key,
                                                         host_.KeyboardMode(), host_.KeyboardOff());
    if (verdict.apply) host_.ApplyToRelays(*verdict.apply);
    // F12 acts on presses only. It is checked after the verdict, so its own verdict (not handled
    // in Hold and Toggle) lets it reach the focused control.
    if (type == QEvent::KeyPress && function_key == 12) ApplicationEvents1ShortCut();
    return verdict.handled;
}

void KeyboardControl::ApplicationEvents1ShortCut() {
    KeyboardHost& host = host_;
    // Start or Stop is chosen when the held command runs, not when the key was pressed.
    host.RunTimerCommand([&host] {
        if (host.Running()) {
            host.bStopClick();
        } else {
            host.bStartClick();
        }
    });
}

}  // namespace lexaro
