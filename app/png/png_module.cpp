// The PNG module: timeline scenes painted with Qt's painter, off screen (no display needed).

#include "app/png/png_module.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <cstdio>
#include <memory>

#include "timeline/timeline_scene.h"

namespace lexaro {
namespace {

QColor ColorOf(Ink ink) {
    return QColor(QString::fromLatin1(InkColor(ink)));
}

// Qt's notes (a missing runtime folder, say) are no business of a command-line user.
void KeepSeriousMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "lexaro-cli: %s\n", text.toLocal8Bit().constData());
}

// Qt's fonts need an application object; the offscreen platform needs no display.
void EnsureGuiApplication() {
    if (QGuiApplication::instance()) return;
    qInstallMessageHandler(KeepSeriousMessages);
    static int argc = 3;
    static char name[] = "lexaro-cli";
    static char platform_option[] = "-platform";
    static char platform[] = "offscreen";
    static char* argv[] = {name, platform_option, platform, nullptr};
    static const auto app = std::make_unique<QGuiApplication>(argc, argv);
}

void Paint(QPainter& painter, const TimelineScene& scene) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const SceneRect& r : scene.rects)
        painter.fillRect(QRectF(r.x, r.y, r.w, r.h), ColorOf(r.ink));
    for (const SceneLine& l : scene.lines) {
        painter.setPen(QPen(ColorOf(l.ink), 1));
        painter.drawLine(QPointF(l.x1, l.y1), QPointF(l.x2, l.y2));
    }
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    for (const SceneText& t : scene.texts) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(static_cast<int>(t.size));
        font.setBold(t.bold);
        painter.setFont(font);
        painter.setPen(ColorOf(t.ink));
        const QString text = QString::fromStdString(t.text);
        const double width = QFontMetricsF(font).horizontalAdvance(text);
        double x = t.x;
        if (t.anchor == SceneText::Anchor::kMiddle) x -= width / 2;
        if (t.anchor == SceneText::Anchor::kEnd) x -= width;
        painter.drawText(QPointF(x, t.y), text);
    }
}

}  // namespace
}  // namespace lexaro

extern "C" int lexaro_write_scene_png(const lexaro::TimelineScene* scene, const char* path,
                                      char* error, std::size_t error_size) {
    lexaro::EnsureGuiApplication();
    QImage image(static_cast<int>(scene->width), static_cast<int>(scene->height),
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        lexaro::Paint(painter, *scene);
    }
    if (image.save(QString::fromLocal8Bit(path), "PNG")) return 1;
    std::snprintf(error, error_size, "cannot write '%s'", path);
    return 0;
}
