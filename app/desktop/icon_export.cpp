// Writes the application icon as PNG files for the hicolor icon theme:
//   lexaro-icon-export FOLDER SIZE...   gives FOLDER/<SIZE>x<SIZE>/apps/lexaro.png
// Runs at build time, without a display.
#include <QDir>
#include <QString>
#include <cstdio>

#include "ui/artwork.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: lexaro-icon-export FOLDER SIZE...\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const int edge = QString::fromLocal8Bit(argv[i]).toInt();
        if (edge <= 0) {
            std::fprintf(stderr, "lexaro-icon-export: not a size: %s\n", argv[i]);
            return 2;
        }
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(root).arg(edge);
        const QString file = folder + QStringLiteral("/lexaro.png");
        if (!QDir().mkpath(folder) || !lexaro::ApplicationIconImage(edge).save(file, "PNG")) {
            std::fprintf(stderr, "lexaro-icon-export: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
