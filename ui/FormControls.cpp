/*
 * Provides the window's font and two small widgets. TRoundedShape paints an antialiased rounded
 * rectangle. TClockText is a sunken, centred label on silver whose ShowText shrinks the font one
 * pixel at a time until the text fits or reaches 7 pixels.
 */
#include "ui/FormControls.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>

namespace lexaro {
namespace {

const QColor kSilver(192, 192, 192);
constexpr int kSmallestPixelSize = 7;
constexpr int kShapeRadius = 4;

}  // namespace

QFont FormFont(int pixel_size, bool bold) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixel_size);
    font.setBold(bold);
    return font;
}

TRoundedShape::TRoundedShape(const QColor& fill, const QColor& edge, QWidget* parent)
    : QWidget(parent), fill_(fill), edge_(edge) {}

void TRoundedShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(edge_);
    painter.setBrush(fill_);
    // Insetting by half a pixel puts the one-pixel edge on pixel centres, so antialiasing does not
    // clip it at the widget's border.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kShapeRadius,
                            kShapeRadius);
}

TClockText::TClockText(const QColor& text_colour, QWidget* parent)
    : QLabel(parent), base_font_(FormFont(11, true)) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setAlignment(Qt::AlignCenter);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, kSilver);
    colours.setColor(QPalette::WindowText, text_colour);
    setPalette(colours);
    setFont(base_font_);
}

void TClockText::ShowText(const QString& text) {
    // The usable width is the label width minus the frame on both sides and 2 more pixels.
    const int room = width() - 2 * frameWidth() - 2;
    QFont font = base_font_;
    // Example: text too wide at 11 and 10 pixels but fitting at 9 is drawn at 9. Text that still
    // does not fit at 7 is drawn at 7.
    while (font.pixelSize() > kSmallestPixelSize &&
           QFontMetrics(font).horizontalAdvance(text) > room) {
        font.setPixelSize(font.pixelSize() - 1);
    }
    // The font is set only when it changed, which avoids a needless relayout.
    if (font != this->font()) setFont(font);
    setText(text);
}

}  // namespace lexaro
