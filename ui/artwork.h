#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "ui/image_list.h"

namespace lexaro {

// The window's pictures, drawn in code. Every list is made for a device pixel ratio; 0 means the
// application's (the highest of its screens), so the pictures stay sharp on dense screens.
//
// The lamp lists, image k being the picture for a pattern strip cell of value k:
//   0  dark red lamp           relay off (raOff)
//   1  bright red lamp         relay on (raOn)
//   2  grey arrow pointing down relay left unchanged (raUnchanged)
//   3  lamp split diagonally, bright upper left and dark lower right: relay toggled (raToggle)

// ImageList1: 16 x 16 on the grid's white, for the pattern strips of the program grid's rows.
ImageList GridLamps(qreal device_pixel_ratio = 0);
// ImageList3: 16 x 16 on black, for the "New" pattern strip.
ImageList NewPatternLamps(qreal device_pixel_ratio = 0);
// ImageList2: 24 x 24 on navy, for the two-state status strip: 0 dark red lamp (off),
// 1 bright red lamp (on), 2 dark grey lamp and 3 green lamp (never shown by a two-state strip).
ImageList StatusLamps(qreal device_pixel_ratio = 0);
// ImageList4: 6 x 9, image 0 a small black alarm clock on white, marking an offset start.
ImageList ClockGlyphs(qreal device_pixel_ratio = 0);

// The picture of the "toggle relays 1 to 8" button (SpeedButton3): 12 x 12, a split lamp on a
// transparent background.
QPixmap ToggleAllPicture(qreal device_pixel_ratio = 0);

// The application's icon, drawn at edge x edge pixels; the same drawing as the installed
// lexaro.svg. Needs no QGuiApplication.
QImage ApplicationIconImage(int edge);
// The icon at the usual sizes, for the window.
QIcon ApplicationIcon();

}  // namespace lexaro
