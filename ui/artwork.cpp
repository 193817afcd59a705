/*
 * Draws the window's lamps, arrow, split lamp, clock glyph and application icon with QPainter.
 * Each list picture starts as a Canvas: an ARGB image whose physical size is its
 * device-independent size times the ratio that Ratio resolves, filled with a background colour. A
 * lamp is layered as an optional glow, a radial-gradient glass with a darker rim, and an optional
 * thin ring. PatternLamps builds the four-picture strip in cell-value order, and the public
 * functions choose the edge, background and colours for each list.
 */
#include "ui/artwork.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

namespace lexaro {
namespace {

// base colours the glass body and rim; highlight is the bright spot at the gradient's focal point.
struct LampColours {
    QColor base;
    QColor highlight;
};

const LampColours kOffRed{QColor(110, 0, 0), QColor(175, 45, 45)};
// Off on a black ground: lighter, so the lamp stands out from it.
const LampColours kOffRedOnBlack{QColor(150, 35, 35), QColor(225, 130, 130)};
const LampColours kOnRed{QColor(240, 20, 20), QColor(255, 205, 205)};
const LampColours kDarkGrey{QColor(64, 64, 64), QColor(130, 130, 130)};
const LampColours kGreen{QColor(0, 170, 0), QColor(190, 255, 190)};
const QColor kArrowGrey(128, 128, 128);
const QColor kNavy(0, 0, 128);

qreal Ratio(qreal requested) {
    if (requested > 0) return requested;
    return qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0;
}

// A picture of width x height device-independent pixels, filled with background.
QImage Canvas(int width, int height, qreal ratio, const QColor& background) {
    // Example: width 16 at ratio 2 gives a 32 x 32 image; setting the ratio makes painters and
    // pixmaps treat it as 16 x 16, so drawing code works in device-independent units.
    QImage image(QSize(width, height) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(background);
    return image;
}

QPixmap ToPixmap(const QImage& image) {
    return QPixmap::fromImage(image);
}

QRectF LampBounds(int edge) {
    // Example: edge 16 gives diameter 12 and margin 2, so the glass is (2, 2, 12, 12); the spare
    // border leaves room for the glow, which fills the whole edge.
    const qreal diameter = edge * 0.75;
    const qreal margin = (edge - diameter) / 2;
    return QRectF(margin, margin, diameter, diameter);
}

// A glass lamp: lit from the upper left, with a darker rim.
void PaintLamp(QPainter& p, const QRectF& bounds, const LampColours& colours) {
    const QPointF centre = bounds.center();
    const qreal radius = bounds.width() / 2;
    // The focal point sits 0.4 radius up and left of the centre (2.4, 2.4 for radius 6), which
    // puts the highlight at the upper left.
    QRadialGradient glass(centre, radius, centre - QPointF(radius, radius) * 0.4);
    glass.setColorAt(0, colours.highlight);
    glass.setColorAt(0.55, colours.base);
    glass.setColorAt(1, colours.base.darker(150));
    // The rim is 1/12 of the diameter wide (1 pixel for edge 16) and darker than the glass's outer
    // stop.
    p.setPen(QPen(colours.base.darker(200), bounds.width() / 12));
    p.setBrush(glass);
    p.drawEllipse(bounds);
}

// A lit lamp glows a little beyond its glass.
void PaintGlow(QPainter& p, int edge, const QColor& colour) {
    // Inside 0.6 of the radius the glow keeps alpha 150, then it fades to nothing at the edge; the
    // glass covers 0.75 of this radius, so the visible glow is the fading band between 0.75 and 1.
    QRadialGradient glow(QPointF(edge / 2.0, edge / 2.0), edge / 2.0);
    QColor inner = colour;
    inner.setAlpha(150);
    QColor outer = colour;
    outer.setAlpha(0);
    glow.setColorAt(0.6, inner);
    glow.setColorAt(1, outer);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(QRectF(0, 0, edge, edge));
}

QImage Lamp(int edge, qreal ratio, const QColor& background, const LampColours& colours, bool lit,
            const QColor& ring = QColor()) {
    QImage image = Canvas(edge, edge, ratio, background);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The glow goes first so the glass is painted over its centre.
    if (lit) PaintGlow(p, edge, colours.base);
    PaintLamp(p, LampBounds(edge), colours);
    if (ring.isValid()) {
        // A thin light ring sets the lamp off from a dark ground.
        p.setPen(QPen(ring, 1));
        p.setBrush(Qt::NoBrush);
        // Grown by half a pixel on every side, so the 1-pixel ring lies just outside the rim,
        // which itself reaches half a pixel outside the bounds at edge 16.
        p.drawEllipse(LampBounds(edge).adjusted(-0.5, -0.5, 0.5, 0.5));
    }
    return image;
}

// The relay is left as it is: a grey arrow pointing down.
QImage DownArrow(int edge, qreal ratio, const QColor& background) {
    QImage image = Canvas(edge, edge, ratio, background);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kArrowGrey);
    const qreal e = edge;
    const qreal stem = e * 0.18;
    // The stem runs from 0.15 to 0.55 of the edge and the head starts at 0.5, so the two overlap
    // and leave no gap; for edge 16 the stem is about 2.9 pixels wide.
    p.drawRect(QRectF((e - stem) / 2, e * 0.15, stem, e * 0.4));
    const QPointF head[] = {{e * 0.2, e * 0.5}, {e * 0.8, e * 0.5}, {e * 0.5, e * 0.86}};
    p.drawPolygon(head, 3);
    return image;
}

// The relay is inverted: a lamp whose upper-left half is lit and lower-right half dark.
void PaintSplitLamp(QPainter& p, const QRectF& bounds) {
    // The corners are pushed one pixel outside the bounds so the two clip triangles also cover the
    // rim's antialiased edge; both share the diagonal from top right to bottom left.
    const QPointF a = bounds.topLeft() - QPointF(1, 1);
    const QPointF b = bounds.bottomRight() + QPointF(1, 1);
    QPainterPath upper_left;
    upper_left.moveTo(a);
    upper_left.lineTo(b.x(), a.y());
    upper_left.lineTo(a.x(), b.y());
    upper_left.closeSubpath();
    QPainterPath lower_right;
    lower_right.moveTo(b);
    lower_right.lineTo(b.x(), a.y());
    lower_right.lineTo(a.x(), b.y());
    lower_right.closeSubpath();
    // The clip is saved and restored so it does not stay set on the caller's painter.
    p.save();
    p.setClipPath(upper_left);
    PaintLamp(p, bounds, kOnRed);
    p.setClipPath(lower_right);
    PaintLamp(p, bounds, kOffRed);
    p.restore();
}

QImage SplitLamp(int edge, qreal ratio, const QColor& background) {
    QImage image = Canvas(edge, edge, ratio, background);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    PaintSplitLamp(p, LampBounds(edge));
    return image;
}

ImageList PatternLamps(int edge, qreal ratio, const QColor& background,
                       const LampColours& off = kOffRed, const QColor& ring = QColor()) {
    // Image k must be the picture for cell value k, so the order of these Adds is the lookup
    // order; the lit lamp always uses kOnRed with no ring, whatever off and ring are.
    ImageList list(edge, edge);
    list.Add(ToPixmap(Lamp(edge, ratio, background, off, false, ring)));
    list.Add(ToPixmap(Lamp(edge, ratio, background, kOnRed, true)));
    list.Add(ToPixmap(DownArrow(edge, ratio, background)));
    list.Add(ToPixmap(SplitLamp(edge, ratio, background)));
    return list;
}

// 6 x 9 pixels: two bells, the round case with its hands, two feet.
const char* const kClockRows[9] = {
    "#....#",  //
    "##..##",  //
    ".####.",  //
    "#.#..#",  //
    "#.#..#",  //
    "#.##.#",  //
    "#....#",  //
    ".####.",  //
    "#....#",  //
};

}  // namespace

ImageList GridLamps(qreal device_pixel_ratio) {
    // 16 x 16 lamps on white with the default off colours and no ring.
    return PatternLamps(16, Ratio(device_pixel_ratio), Qt::white);
}

ImageList NewPatternLamps(qreal device_pixel_ratio) {
    // On black the off lamp uses lighter colours and a grey ring so it stays visible against the
    // ground.
    return PatternLamps(16, Ratio(device_pixel_ratio), Qt::black, kOffRedOnBlack,
                        QColor(150, 150, 150));
}

ImageList StatusLamps(qreal device_pixel_ratio) {
    const qreal ratio = Ratio(device_pixel_ratio);
    // 24 x 24 on navy; only the red and green lamps are drawn lit, with a glow.
    ImageList list(24, 24);
    list.Add(ToPixmap(Lamp(24, ratio, kNavy, kOffRed, false)));
    list.Add(ToPixmap(Lamp(24, ratio, kNavy, kOnRed, true)));
    list.Add(ToPixmap(Lamp(24, ratio, kNavy, kDarkGrey, false)));
    list.Add(ToPixmap(Lamp(24, ratio, kNavy, kGreen, true)));
    return list;
}

ImageList ClockGlyphs(qreal device_pixel_ratio) {
    // Each '#' in the rows fills one device-independent pixel; no antialiasing is set, so at ratio
    // 2 each becomes a sharp 2 x 2 block.
    QImage image = Canvas(6, 9, Ratio(device_pixel_ratio), Qt::white);
    QPainter p(&image);
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 6; ++x) {
            if (kClockRows[y][x] == '#') p.fillRect(QRectF(x, y, 1, 1), Qt::black);
        }
    }
    // The painter is ended before the image is converted, so all its drawing is in the image.
    p.end();
    ImageList list(6, 9);
    list.Add(ToPixmap(image));
    return list;
}

QPixmap ToggleAllPicture(qreal device_pixel_ratio) {
    QImage image = Canvas(12, 12, Ratio(device_pixel_ratio), Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Bounds from 0.5 to 11.5 keep the rim inside the 12 x 12 picture.
    PaintSplitLamp(p, QRectF(0.5, 0.5, 11, 11));
    p.end();
    return ToPixmap(image);
}

// Sized in physical pixels with no device pixel ratio and without calling Ratio, so it works
// before any QGuiApplication exists.
QImage ApplicationIconImage(int edge) {
    // Drawn on a 256-unit square, as app/desktop/lexaro.svg.
    const QColor navy("#1d2b53");
    const QColor lit("#ff3030");
    const QColor dark("#6e0000");
    QImage image(edge, edge, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Every coordinate below is in the 256-unit square; edge 32 scales by 0.125, so the 240-unit
    // background becomes 30 pixels.
    p.scale(edge / 256.0, edge / 256.0);
    p.setPen(Qt::NoPen);
    p.setBrush(navy);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 40, 40);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(128, 108), 76, 76);
    QPen hand(navy, 16, Qt::SolidLine, Qt::RoundCap);
    p.setPen(hand);
    p.drawLine(QPointF(128, 108), QPointF(128, 66));
    p.drawLine(QPointF(128, 108), QPointF(158, 108));
    p.setPen(QPen(navy, 10, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(128, 42), QPointF(128, 50));
    p.drawLine(QPointF(186, 108), QPointF(194, 108));
    p.drawLine(QPointF(128, 166), QPointF(128, 174));
    p.drawLine(QPointF(62, 108), QPointF(70, 108));
    p.setPen(Qt::NoPen);
    const QColor lamps[4] = {lit, dark, lit, lit};
    for (int i = 0; i < 4; ++i) {
        p.setBrush(lamps[i]);
        // Four lamps of radius 18 at x = 56, 104, 152 and 200, all at y = 214; the second is the
        // dark one.
        p.drawEllipse(QPointF(56 + 48 * i, 214), 18, 18);
    }
    p.end();
    return image;
}

QIcon ApplicationIcon() {
    QIcon icon;
    // One pixmap per size, so the icon has a drawing for each of these sizes.
    for (int edge : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addPixmap(QPixmap::fromImage(ApplicationIconImage(edge)));
    }
    return icon;
}

}  // namespace lexaro
