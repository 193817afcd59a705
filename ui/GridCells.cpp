#include "ui/GridCells.h"

#include <QRegularExpression>
#include <QTime>
#include <cmath>

#include "ui/TimeFields.h"

namespace lexaro {
namespace {

constexpr int kTextTop = 2;

// The parts of a duration in bold from the cell's right edge leftwards: maroon milliseconds,
// then seconds, and minutes and hours only where needed. Returns how far left of the right edge
// the last part begins.
int AddDurationTexts(CellContent& content, double seconds, const QRect& cell,
                     const GridFonts& fonts, const GridColors& colors) {
    const TimeParts parts = CarryMilliseconds(SplitSeconds(seconds));
    const int right = cell.right() + 1;
    const auto add = [&](const QString& text, const QColor& color, int x) {
        content.texts.push_back({text, color, true, right - x});
    };
    int x = fonts.BoldWidth(".555") + 5;
    add(QString(".%1").arg(parts.milliseconds, 3, 10, QChar('0')), GridColors::kMaroon, x);
    x += fonts.BoldWidth("55") + 1;
    add(QString("%1").arg(parts.seconds, 2, 10, QChar('0')), colors.text, x);
    if (parts.hours > 0 || parts.minutes > 0) {
        x += fonts.BoldWidth("55:") + 1;
        add(QString("%1:").arg(parts.minutes, 2, 10, QChar('0')), colors.text, x);
    }
    if (parts.hours > 0) {
        const QString hours = QString("%1:").arg(parts.hours);
        x += fonts.BoldWidth(hours) + 1;
        add(hours, colors.text, x);
    }
    return x;
}

}  // namespace

GridFonts::GridFonts(const QFont& regular)
    : regular_(regular),
      bold_([&] {
          QFont bold = regular;
          bold.setBold(true);
          return bold;
      }()),
      regular_metrics_(regular_),
      bold_metrics_(bold_) {}

int GridFonts::RegularWidth(const QString& text) const {
    return regular_metrics_.horizontalAdvance(text);
}

int GridFonts::BoldWidth(const QString& text) const {
    return bold_metrics_.horizontalAdvance(text);
}

QString DisplayFormats::ShortDate() const {
    return locale.dateFormat(QLocale::ShortFormat);
}

QString DisplayFormats::LongTime() const {
    // "t" to "tttt" name the time zone; the times shown here are local times of day.
    static const QRegularExpression zone(R"(\s*\bt+\b\s*)");
    return locale.timeFormat(QLocale::LongFormat).replace(zone, " ").trimmed();
}

QString TimeOfDayText(DateTime v, const DisplayFormats& formats) {
    double day;
    const double fraction = std::modf(v, &day);
    auto ms = static_cast<int>(std::llround(fraction * 86400000.0));
    if (ms >= 86400000) ms = 0;
    return formats.locale.toString(QTime::fromMSecsSinceStartOfDay(ms), formats.LongTime());
}

QString DateText(DateTime v, const DisplayFormats& formats) {
    return formats.locale.toString(DayOf(v), formats.ShortDate());
}

CellContent RowNumberCell(int row, bool current, const QRect& cell, const GridColors& colors) {
    CellContent content;
    content.right_separator = true;
    content.texts.push_back({QString::number(row + 1), current ? GridColors::kGreen : colors.text,
                             current, cell.left() + 2});
    return content;
}

CellContent StartCell(StartValue v, const QRect& cell, const GridFonts& fonts,
                      const GridColors& colors, const DisplayFormats& formats) {
    CellContent content;
    content.right_separator = true;
    if (v > 0) {
        const QString time = TimeOfDayText(v, formats);
        const int right = cell.right() + 1;
        content.texts.push_back(
            {time, GridColors::kDarkGreen, false, right - (fonts.RegularWidth(time + ".555") + 5)});
        if (v > 1) {
            content.texts.push_back(
                {DateText(v, formats), GridColors::kDarkGreen, false, cell.left() + 3});
        }
        return content;
    }
    int x = AddDurationTexts(content, -v, cell, fonts, colors);
    x += fonts.BoldWidth("+") + 3;
    content.clock = QPoint(cell.right() + 1 - x, cell.top() + kTextTop);
    return content;
}

CellContent IntervalCell(double interval, std::int32_t iterations, const QRect& cell,
                         const GridFonts& fonts, const GridColors& colors) {
    CellContent content;
    if (interval <= 0) return content;
    AddDurationTexts(content, interval, cell, fonts, colors);
    if (iterations > 0) {
        content.texts.push_back(
            {QString("%1\u00D7").arg(iterations), colors.text, false, cell.left() + 3});
    }
    return content;
}

}  // namespace lexaro
