// PNG pictures through Qt's painter, off screen: no display is needed.

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <cstdio>
#include <memory>

#include "app/cli/png_writer.h"

namespace lexaro::cli {
namespace {

// InkColor's text is read as Latin-1 and parsed by QColor as a colour name.
QColor ColorOf(Ink ink) {
    return QColor(QString::fromLatin1(InkColor(ink)));
}

// Qt's notes (a missing runtime folder, say) are no business of a command-line user.
void KeepSeriousMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
    // Debug, info and warning messages are dropped, and only critical and fatal ones reach stderr.
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "lexaro-cli: %s\n", text.toLocal8Bit().constData());
}

// Qt's fonts need an application object; the offscreen platform needs no display.
void EnsureGuiApplication() {
    if (QGuiApplication::instance()) return;
    qInstallMessageHandler(KeepSeriousMessages);
    // Static because Qt keeps the argc and argv it was given for as long as the application object
    // lives. argv also ends with a null entry.
    static int argc = 3;
    static char name[] = "lexaro-cli";
    static char platform_option[] = "-platform";
    static char platform[] = "offscreen";
    static char* argv[] = {name, platform_option, platform, nullptr};
    // Created once, on the first call, and destroyed at exit. Later calls return at the instance
    // check above.
    static const auto app = std::make_unique<QGuiApplication>(argc, argv);
}

void Paint(QPainter& painter, const TimelineScene& scene) {
    // Rectangles and lines are drawn without antialiasing so their edges are not blended, while
    // text below is antialiased.
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const SceneRect& r : scene.rects)
        painter.fillRect(QRectF(r.x, r.y, r.w, r.h), ColorOf(r.ink));
    for (const SceneLine& l : scene.lines) {
        painter.setPen(QPen(ColorOf(l.ink), 1));
        painter.drawLine(QPointF(l.x1, l.y1), QPointF(l.x2, l.y2));
    }
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    for (const SceneText& t : scene.texts) {
        // Each text gets its own font, with the pixel size truncated from t.size (10.8 becomes 10)
        // and bold as asked.
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(static_cast<int>(t.size));
        font.setBold(t.bold);
        painter.setFont(font);
        painter.setPen(ColorOf(t.ink));
        const QString text = QString::fromStdString(t.text);
        // The anchor moves the start left by the measured width. With a width of 40 and x at 100,
        // a middle anchor draws from 80 and an end anchor from 60, and the y given to drawText is
        // the baseline.
        const double width = QFontMetricsF(font).horizontalAdvance(text);
        double x = t.x;
        if (t.anchor == SceneText::Anchor::kMiddle) x -= width / 2;
        if (t.anchor == SceneText::Anchor::kEnd) x -= width;
        painter.drawText(QPointF(x, t.y), text);
    }
}

}  // namespace

bool CanWritePng() {
    return true;
}

bool WriteScenePng(const TimelineScene& scene, const std::string& path, std::string& error) {
    // The application object must exist before Paint uses any font.
    EnsureGuiApplication();
    // The scene's size is truncated to whole pixels, so 640.7 gives 640. RGB32 has no alpha, so
    // the white fill is the background.
    QImage image(static_cast<int>(scene.width), static_cast<int>(scene.height),
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        Paint(painter, scene);
    }
    // Qt gives no reason for a failed save, so the message names only the path.
    if (!image.save(QString::fromStdString(path), "PNG")) {
        error = "cannot write '" + path + "'";
        return false;
    }
    return true;
}

}  // namespace lexaro::cli
