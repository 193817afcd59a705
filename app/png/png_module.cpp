// The PNG module: timeline scenes painted with Qt's painter, off screen (no display needed).

#include "app/png/png_module.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <cstdio>
#include <memory>

#include "timeline/timeline_scene.h"
#include "ui/ScenePainter.h"

namespace lexaro {
namespace {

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

}  // namespace
}  // namespace lexaro

extern "C" int lexaro_encode_scene_png(const lexaro::TimelineScene* scene, std::string* out,
                                       char* error, std::size_t error_size) {
    lexaro::EnsureGuiApplication();
    QImage image(static_cast<int>(scene->width), static_cast<int>(scene->height),
                 QImage::Format_RGB32);
    if (image.isNull()) {
        std::snprintf(error, error_size, "no memory for a picture of %d by %d pixels",
                      static_cast<int>(scene->width), static_cast<int>(scene->height));
        return 0;
    }
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        lexaro::PaintScene(painter, *scene);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        std::snprintf(error, error_size, "the picture could not be encoded as PNG");
        return 0;
    }
    out->assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return 1;
}
