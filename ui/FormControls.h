#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QWidget>

namespace lexaro {

// The desktop's sans-serif at a pixel size: the window's font (11 pixels) and the small font
// of the status label and the Step button (9 pixels).
QFont FormFont(int pixel_size, bool bold = false);

// A filled rounded rectangle with a one-pixel edge: the frames of the pattern strips.
class TRoundedShape : public QWidget {
  public:
    TRoundedShape(const QColor& fill, const QColor& edge, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor fill_;
    QColor edge_;
};

// A sunken, centred static text on silver: the three clocks. A text wider than the field is
// drawn in the largest smaller font that fits, so nothing is clipped.
class TClockText : public QLabel {
  public:
    TClockText(const QColor& text_colour, QWidget* parent);
    void ShowText(const QString& text);

  private:
    QFont base_font_;
};

}  // namespace lexaro
