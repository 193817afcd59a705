#pragma once

#include <QObject>
#include <optional>

#include "scheduling/pattern.h"

class QKeyEvent;

namespace lexaro {

// The items of the radio group "Keyboard input mode (F1-F8)".
enum KeyboardModeItem : int { kmHold = 0, kmToggle = 1, kmOff = 2 };

// What the keyboard control needs of the main window.
class KeyboardHost {
  public:
    virtual ~KeyboardHost() = default;
    virtual int KeyboardMode() const = 0;
    virtual bool KeyboardOff() const = 0;
    virtual void ApplyToRelays(PatternWord word) = 0;
    virtual bool Running() const = 0;
    virtual void bStartClick() = 0;
    virtual void bStopClick() = 0;
};

// The key messages the hook tells apart. A press of F10, or of any key while Alt is held (Alt
// itself included), is a system key; so is its release, which the hook never looks at.
enum class KeyMessage { KeyDown, KeyUp, SysKeyDown, SysKeyUp };

struct KeyVerdict {
    bool handled = false;              // the key goes no further
    std::optional<PatternWord> apply;  // the word to apply to the relays
};

// The hook's rule for one key message: function_key is 1 to 12 for F1 to F12, else 0.
KeyVerdict ApplicationEvents1Message(KeyMessage message, int function_key, int mode,
                                     bool keyboard_off);

// The application-wide key hook: F1 to F11 switch relays by the mode's table from wherever the
// focus is, F12 starts or stops the run and goes on to the focused control. Installed as an
// event filter on the QApplication.
//
// Qt shows an application filter one key event several times: first for the top-level QWindow,
// then for every widget it is delivered or propagated to. The hook acts only on the first of
// these, where the receiver is the QWindow, and removes a handled key there, so every physical
// key (and every auto-repeat of it) acts exactly once.
class KeyboardControl : public QObject {
    Q_OBJECT

  public:
    explicit KeyboardControl(KeyboardHost& host, QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // F12, on every press: Stop while running, else Start. The key is never used up.
    void ApplicationEvents1ShortCut();

    KeyboardHost& host_;
};

}  // namespace lexaro
