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
// tight: no space between the parts and a narrow right margin, for a cell short of room.
int AddDurationTexts(CellContent& content, double seconds, const QRect& cell,
                     const GridFonts& fonts, const GridColors& colors, bool tight = false) {
    const int margin = tight ? 1 : 5;
    const int spacing = tight ? 0 : 1;
    const TimeParts parts = CarryMilliseconds(SplitSeconds(seconds));
    const int right = cell.right() + 1;
    const auto add = [&](const QString& text, const QColor& color, int x) {
        content.texts.push_back({text, color, true, right - x});
    };
    int x = fonts.BoldWidth(".555") + margin;
    add(QString(".%1").arg(parts.milliseconds, 3, 10, QChar('0')), GridColors::kMaroon, x);
    x += fonts.BoldWidth("55") + spacing;
    add(QString("%1").arg(parts.seconds, 2, 10, QChar('0')), colors.text, x);
    if (parts.hours > 0 || parts.minutes > 0) {
        x += fonts.BoldWidth("55:") + spacing;
        add(QString("%1:").arg(parts.minutes, 2, 10, QChar('0')), colors.text, x);
    }
    if (parts.hours > 0) {
        const QString hours = QString("%1:").arg(parts.hours);
        x += fonts.BoldWidth(hours) + spacing;
        add(hours, colors.text, x);
    }
    return x;
}

// A time of day with its weekdays and its sun event: the days where a date would be, the event
// or the time where the time would be; one shortened text when they do not fit apart.
void AddDailyTexts(CellContent& content, StartValue v, WeekdaySet days, SunTime sun,
                   const QRect& cell, const GridFonts& fonts, const DisplayFormats& formats) {
    constexpr int kGap = 6;
    const QString day_text = QString::fromStdString(FormatWeekdays(days, "\u2013"));
    const QString time =
        sun.IsSet() ? QString::fromStdString(SunDisplayText(sun)) : TimeOfDayText(v, formats);
    const int left = cell.left() + 3;
    // The time ends where every time of day in the column ends.
    const int time_x = cell.right() + 1 - (fonts.RegularWidth(time + ".555") + 5);
    const int days_end = day_text.isEmpty() ? left : left + fonts.RegularWidth(day_text) + kGap;
    if (time_x >= days_end) {
        content.texts.push_back({time, GridColors::kDarkGreen, false, time_x});
        if (!day_text.isEmpty())
            content.texts.push_back({day_text, GridColors::kDarkGreen, false, left});
        return;
    }
    const QString whole = day_text.isEmpty() ? time : day_text + " " + time;
    const QString shown = fonts.ElideRegular(whole, cell.width() - 3 - 2);
    content.texts.push_back({shown, GridColors::kDarkGreen, false, left});
    if (shown != whole) content.tooltip = whole;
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

QString GridFonts::ElideRegular(const QString& text, int width) const {
    return regular_metrics_.elidedText(text, Qt::ElideRight, width);
}

QString GridFonts::ElideBold(const QString& text, int width) const {
    return bold_metrics_.elidedText(text, Qt::ElideRight, width);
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
                      const GridColors& colors, const DisplayFormats& formats, WeekdaySet days,
                      SunTime sun) {
    CellContent content;
    content.right_separator = true;
    // An entry at a solar event fires daily whatever its start holds; weekdays keep only a time
    // of day to them.
    const bool time_of_day = v > 0 && v <= 1;
    if (sun.IsSet() || (time_of_day && days != kEveryDay)) {
        AddDailyTexts(content, v, days, sun, cell, fonts, formats);
        return content;
    }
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
    constexpr int kMargin = 3;
    constexpr int kGap = 4;
    CellContent content;
    if (interval <= 0) return content;
    int duration_width = AddDurationTexts(content, interval, cell, fonts, colors);
    const QString count = iterations > 0 ? QString("%1\u00D7").arg(iterations) : QString();
    QString duration;  // the parts were added from the right
    for (auto part = content.texts.rbegin(); part != content.texts.rend(); ++part) {
        duration += part->text;
    }
    const auto whole = [&] { return count.isEmpty() ? duration : count + " " + duration; };
    if (duration_width > cell.width() - 1) {
        // Hours beyond any day: one bold text from the left edge, cut at the right one.
        const QString full = whole();
        content.texts = {
            {fonts.ElideBold(duration, cell.width() - 2), colors.text, true, cell.left() + 1}};
        content.tooltip = full;
        return content;
    }
    if (count.isEmpty()) return content;
    if (kMargin + fonts.RegularWidth(count) + kGap <= cell.width() - duration_width) {
        content.texts.push_back({count, colors.text, false, cell.left() + kMargin});
        return content;
    }
    content.texts.clear();
    duration_width = AddDurationTexts(content, interval, cell, fonts, colors, true);
    const int room = cell.width() - duration_width;
    // Closer to the edge, and cut where it still does not fit: at least "…" shows that there is
    // more, and the tooltip has it.
    const int width = room - 1 - 1;
    QString shown = count;
    if (fonts.RegularWidth(count) > width) {
        content.tooltip = whole();
        shown = fonts.ElideRegular(count.chopped(1), width - fonts.RegularWidth("\u00D7"));
        if (shown.isEmpty()) shown = QString(QChar(0x2026));
        shown += QChar(0x00D7);
        if (fonts.RegularWidth(shown) > width) shown = QString(QChar(0x2026));
    }
    content.texts.push_back({shown, colors.text, false, cell.left() + 1});
    return content;
}

}  // namespace lexaro
