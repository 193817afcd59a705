/*
 * Checks the drawn artwork. Each image list maker is called at device pixel ratios 1 and 2. Every
 * picture in the list must have the list's logical size scaled by the ratio and carry that ratio.
 * It must also show the row's background colour at the row's outside point and differ from the
 * list's other pictures. The toggle-all picture and the application icon are checked on their own,
 * for size and for transparency at a corner.
 */
#include "ui/artwork.h"

#include <QTest>
#include <functional>

namespace lexaro {

using ListMaker = std::function<ImageList(qreal)>;

// Every picture of a list has the list's size and shows the list's background outside its
// drawing.
class ArtworkTest : public QObject {
    Q_OBJECT

  private slots:
    void imageLists_data() {
        QTest::addColumn<ListMaker>("make");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("count");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QPoint>("outside");
        // The columns are the maker, the logical size, the picture count, the background, and a
        // logical point outside the drawing; the clock row's (1, 0) is read at pixel (2, 0) when
        // the ratio is 2.
        QTest::newRow("grid") << ListMaker(GridLamps) << QSize(16, 16) << 4 << QColor(Qt::white)
                              << QPoint(0, 0);
        QTest::newRow("new pattern") << ListMaker(NewPatternLamps) << QSize(16, 16) << 4
                                     << QColor(Qt::black) << QPoint(0, 0);
        QTest::newRow("status") << ListMaker(StatusLamps) << QSize(24, 24) << 4 << QColor(0, 0, 128)
                                << QPoint(0, 0);
        QTest::newRow("clock") << ListMaker(ClockGlyphs) << QSize(6, 9) << 1 << QColor(Qt::white)
                               << QPoint(1, 0);
    }
    void imageLists() {
        QFETCH(ListMaker, make);
        QFETCH(QSize, size);
        QFETCH(int, count);
        QFETCH(QColor, background);
        QFETCH(QPoint, outside);
        for (qreal ratio : {1.0, 2.0}) {
            const ImageList list = make(ratio);
            QCOMPARE(QSize(list.Width(), list.Height()), size);
            QCOMPARE(list.Count(), count);
            QList<QImage> seen;
            for (int k = 0; k < count; ++k) {
                const QImage image = list.Image(k).toImage();
                // A 24x24 status list at ratio 2 must hold 48x48-pixel images.
                QCOMPARE(image.size(), size * ratio);
                QCOMPARE(image.devicePixelRatio(), ratio);
                QCOMPARE(image.pixelColor(outside * ratio), background);
                // QImage equality compares pixels, so a maker that draws two pictures alike fails
                // here.
                QVERIFY2(!seen.contains(image), "two pictures of a list are the same");
                seen.append(image);
            }
        }
    }

    void toggleButtonPictureIsTransparentAroundTheLamp() {
        const QImage image = ToggleAllPicture(1).toImage();
        QCOMPARE(image.size(), QSize(12, 12));
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(image.pixelColor(6, 6).alpha(), 255);
    }

    void applicationIconHasEverySize() {
        const QIcon icon = ApplicationIcon();
        for (int edge : {16, 32, 48, 256}) {
            QCOMPARE(icon.pixmap(edge, edge).size(), QSize(edge, edge));
        }
        QCOMPARE(ApplicationIconImage(64).pixelColor(0, 0).alpha(), 0);
    }
};

}  // namespace lexaro

QTEST_MAIN(lexaro::ArtworkTest)
#include "artwork_test.moc"
