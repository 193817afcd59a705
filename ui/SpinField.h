#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace lexaro {

// An integer field with up and down buttons. Unlike QSpinBox its text is the value: whatever the
// user types stays as typed until the field is left, a text that is not a number reads as the
// minimum, and every change of the text (typed or set by code) raises Changed. Setting a value
// and stepping clamp it to the range; leaving the field clamps a typed number outside it.
class SpinField : public QWidget {
    Q_OBJECT

  public:
    SpinField(int minimum, int maximum, int increment, int max_length, QWidget* parent = nullptr);

    int Minimum() const { return minimum_; }
    int Maximum() const { return maximum_; }
    int Increment() const { return increment_; }

    // The typed number, not clamped; the minimum when the text is not a number.
    int Value() const;
    void SetValue(int value);
    QString Text() const;
    void SetText(const QString& text);
    bool IsEmpty() const { return Text().isEmpty(); }
    // The buttons and the Up and Down keys: the value plus steps x increment, clamped.
    void Step(int steps);
    // Leaving the field: the owner's exit rule first, then a typed number outside the range is
    // clamped.
    void Leave();

    QLineEdit* Edit() const { return edit_; }

  signals:
    void Changed();
    // Raised when the field loses the focus, before the clamp.
    void Exited();
    // Enter or Return pressed in the field; the key goes no further.
    void EnterPressed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    int Clamp(long long value) const;

    int minimum_;
    int maximum_;
    int increment_;
    QLineEdit* edit_;
    QToolButton* up_;
    QToolButton* down_;
};

}  // namespace lexaro
