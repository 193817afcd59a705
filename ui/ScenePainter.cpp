/*
 * Draws a TimelineScene onto a QPainter in three passes: filled rectangles, then one-pixel lines,
 * both without antialiasing, then texts, so the texts lie on top. The painter's state is saved
 * before the scene and restored after it.
 */
#include "ui/ScenePainter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QString>
#include <map>
#include <utility>

namespace lexaro {

QColor InkQColor(Ink ink) {
    // QColor parses the name from InkColor; a name it cannot parse gives an invalid colour.
    return QColor(QString::fromLatin1(InkColor(ink)));
}

void PaintScene(QPainter& painter, const TimelineScene& scene) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const SceneRect& r : scene.rects)
        painter.fillRect(QRectF(r.x, r.y, r.w, r.h), InkQColor(r.ink));
    for (const SceneLine& l : scene.lines) {
        painter.setPen(QPen(InkQColor(l.ink), 1));
        painter.drawLine(QPointF(l.x1, l.y1), QPointF(l.x2, l.y2));
    }
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // A scene has texts in two or three sizes: one font and its metrics for each.
    std::map<std::pair<int, bool>, std::pair<QFont, QFontMetricsF>> fonts;
    for (const SceneText& t : scene.texts) {
        const std::pair<int, bool> key{static_cast<int>(t.size), t.bold};
        auto it = fonts.find(key);
        if (it == fonts.end()) {
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(key.first);
            font.setBold(key.second);
            it = fonts.emplace(key, std::make_pair(font, QFontMetricsF(font))).first;
        }
        const auto& [font, metrics] = it->second;
        painter.setFont(font);
        painter.setPen(InkQColor(t.ink));
        const QString text = QString::fromStdString(t.text);
        double x = t.x;
        // x is the anchor point. A middle anchor moves the text left by half its advance and an
        // end anchor by all of it: a 40-pixel text at x 100 starts at 80 or at 60.
        if (t.anchor != SceneText::Anchor::kStart) {
            const double width = metrics.horizontalAdvance(text);
            x -= t.anchor == SceneText::Anchor::kMiddle ? width / 2 : width;
        }
        // t.y is taken as the baseline, as drawText with a point uses it.
        painter.drawText(QPointF(x, t.y), text);
    }
    painter.restore();
}

}  // namespace lexaro
