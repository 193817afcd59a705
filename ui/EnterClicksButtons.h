#pragma once

#include <QObject>

class QWidget;

namespace lexaro {

// Return and Enter click the focused button, as Space does. Qt's push buttons take Return only
// in dialogs, and tool buttons and check boxes never; in the main window every button is to be
// usable from the keyboard.
class EnterClicksButtons final : public QObject {
  public:
    // Watches every button below root (push and tool buttons, check and radio boxes); owned by
    // root.
    static void InstallOn(QWidget* root);

    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    using QObject::QObject;
};

}  // namespace lexaro
