#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QLocale>
#include <QPoint>
#include <QRect>
#include <QString>
#include <optional>
#include <vector>

#include "scheduling/pattern.h"
#include "scheduling/sun_time.h"
#include "scheduling/weekdays.h"

namespace lexaro {

// What the grid draws in its first three columns, worked out apart from the painting so that
// every rule of it can be checked.

struct CellText {
    QString text;
    QColor color;
    bool bold = false;
    int x = 0;  // left edge; every text has its top at the cell's top + 2
};

struct CellContent {
    std::vector<CellText> texts;
    std::optional<QPoint> clock;  // top-left of the clock glyph, drawn before an offset
    bool right_separator = false;
    // The whole of what the cell shows, where it had to shorten it; empty otherwise.
    QString tooltip;
};

// The colours the grid draws its texts in; "black" is the palette's text colour.
struct GridColors {
    QColor text = Qt::black;
    static inline const QColor kGreen{0, 128, 0};
    static inline const QColor kDarkGreen{0, 64, 0};
    static inline const QColor kMaroon{128, 0, 0};
};

// The grid's fonts and the widths its layout measures with them.
class GridFonts {
  public:
    explicit GridFonts(const QFont& regular);
    const QFont& Regular() const { return regular_; }
    const QFont& Bold() const { return bold_; }
    int RegularWidth(const QString& text) const;
    int BoldWidth(const QString& text) const;
    // The text cut to width with an ellipsis at its end.
    QString ElideRegular(const QString& text, int width) const;
    QString ElideBold(const QString& text, int width) const;

  private:
    QFont regular_;
    QFont bold_;
    QFontMetrics regular_metrics_;
    QFontMetrics bold_metrics_;
};

// The date and time formats of the user's locale: the short date format and the long time
// format without its time-zone part.
struct DisplayFormats {
    QLocale locale = QLocale::system();
    QString ShortDate() const;
    QString LongTime() const;
};

CellContent RowNumberCell(int row, bool current, const QRect& cell, const GridColors& colors);
// A time of day with weekdays shows them at the left, where a date-time shows its date
// ("Mo–Fr" ... "06:30:00"); one tied to the sun shows the event instead of its time ("sunset
// −0:30"). Texts too wide to stand apart are joined and shortened, the tooltip has the whole.
CellContent StartCell(StartValue v, const QRect& cell, const GridFonts& fonts,
                      const GridColors& colors, const DisplayFormats& formats,
                      WeekdaySet days = kEveryDay, SunTime sun = {});
// The interval on the right, the count (iterations) on the left. When both do not fit beside each
// other, the count moves to the edge and is shortened; a duration wider than the cell is too;
// the tooltip then has the whole.
CellContent IntervalCell(double interval, std::int32_t iterations, const QRect& cell,
                         const GridFonts& fonts, const GridColors& colors);

// The time of day of a date-time, and its date, in the user's formats.
QString TimeOfDayText(DateTime v, const DisplayFormats& formats);
QString DateText(DateTime v, const DisplayFormats& formats);

}  // namespace lexaro
