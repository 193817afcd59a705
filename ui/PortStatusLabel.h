#pragma once

#include <QLabel>
#include <QSet>
#include <QString>
#include <functional>

namespace lexaro {

// The status label Label4: the output in use, or, when the output was found but cannot be used,
// why ("LPT1 (0378): no access to /dev/port") in the warning colour, with what to do in its
// tooltip and, once for each remedy, in a message box.
class PortStatusLabel {
  public:
    using ShowAdvice = std::function<void(const QString& caption, const QString& text)>;
    static constexpr char kAdviceCaption[] = "The relays are not driven";

    // label: the label at its design place; width: how far it may reach to the right.
    PortStatusLabel(QLabel* label, int width, ShowAdvice show_advice);
    void Show(const QString& text, const QString& remedy);

  private:
    void Fit();

    QLabel* label_;
    int width_;
    QPoint origin_;
    ShowAdvice show_advice_;
    QSet<QString> advised_;
};

// The colour of a label that names a problem: dark red, readable on the panels' grey.
QColor WarningColour();

}  // namespace lexaro
