/*
 * An event filter on buttons that turns an unmodified Return or Enter press on a focused, enabled
 * button into a click and consumes the key.
 */
#include "ui/EnterClicksButtons.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QWidget>

namespace lexaro {

void EnterClicksButtons::InstallOn(QWidget* root) {
    // The filter is a child of root and goes away with it. Only buttons that exist at this call
    // are watched.
    auto* filter = new EnterClicksButtons(root);
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        button->installEventFilter(filter);
    }
}

bool EnterClicksButtons::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const auto& key = static_cast<const QKeyEvent&>(*event);
    if (key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter) return false;
    // The keypad modifier is ignored so keypad Enter counts. Any other modifier, or an
    // auto-repeated key, is passed on.
    if ((key.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || key.isAutoRepeat()) {
        return false;
    }
    auto* button = static_cast<QAbstractButton*>(watched);
    if (!button->isEnabled() || !button->hasFocus()) return false;
    button->click();
    // Returning true consumes the key, so the button does not also handle it.
    return true;
}

}  // namespace lexaro
