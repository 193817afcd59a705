#include "ui/PortStatusLabel.h"

#include <QFontMetrics>

namespace lexaro {

QColor WarningColour() {
    return QColor(150, 0, 0);
}

PortStatusLabel::PortStatusLabel(QLabel* label, int width, ShowAdvice show_advice)
    : label_(label), width_(width), origin_(label->pos()), show_advice_(std::move(show_advice)) {}

void PortStatusLabel::Show(const QString& text, const QString& remedy) {
    label_->setText(text);
    label_->setToolTip(remedy);
    QPalette colours = label_->parentWidget()->palette();
    if (!remedy.isEmpty()) colours.setColor(QPalette::WindowText, WarningColour());
    label_->setPalette(colours);
    Fit();
    if (!remedy.isEmpty() && !advised_.contains(remedy)) {
        advised_.insert(remedy);
        if (show_advice_) show_advice_(kAdviceCaption, text + "\n\n" + remedy);
    }
}

// One line at the design place while it fits; a longer text takes two lines, raised so both
// stay inside the panel, and is elided past them (the tooltip has what to do).
void PortStatusLabel::Fit() {
    const QFontMetrics metrics(label_->font());
    if (metrics.horizontalAdvance(label_->text()) <= width_) {
        label_->setWordWrap(false);
        label_->setMinimumSize(0, 0);
        label_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        label_->adjustSize();
        label_->move(origin_);
        return;
    }
    label_->setWordWrap(true);
    label_->setFixedWidth(width_);
    const int two_lines = 2 * metrics.lineSpacing();
    label_->setFixedHeight(two_lines);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const int panel = label_->parentWidget()->height();
    label_->move(origin_.x(), std::max(0, (panel - two_lines) / 2));
}

}  // namespace lexaro
