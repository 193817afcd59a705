/*
 * Draws a program's entries as rows of four columns (row number, start, interval and a strip of
 * relay images) and turns mouse and keys into changes to the selection and the entries. Painting
 * reads each entry's atomic fields at paint time. SetRowCount may allow more rows than there are
 * entries, and SetRow and SetRowCount keep row_ below row_count_. A release on the strip cycles
 * one relay and calls Edited, and arrow keys with modifiers shift the start through ShiftStart.
 */
#include "ui/ProgramGrid.h"

#include <QEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolTip>
#include <algorithm>

#include "scheduling/tTProg.h"
#include "ui/GridCells.h"
#include "ui/image_list.h"
#include "ui/lxTimeDlg.h"

namespace lexaro {

TProgramGrid::TProgramGrid(QWidget* parent)
    : QWidget(parent), fonts_(std::make_unique<GridFonts>(font())) {
    setObjectName("DrawGrid1");
    // The focus comes by Tab, or by a click on a row, but not by a click on a row's strip.
    setFocusPolicy(Qt::TabFocus);
    // paintEvent fills every exposed pixel with the Base colour first, so Qt need not clear the
    // background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(kGridWidth, kRowHeight);
    // By default the time dialog runs modally; SetDialogRunner can replace how it is run.
    run_dialog_ = [](TlxTimeDlg& dialog) { return dialog.exec() == QDialog::Accepted; };
}

TProgramGrid::~TProgramGrid() = default;

void TProgramGrid::SetImageLists(const ImageList* relays, const ImageList* clock) {
    // A null list keeps the images already set. Relay images are indexed by the action
    // GetRelayAction returns, 0 to 3.
    if (relays != nullptr) {
        for (int k = 0; k < 4; ++k) relay_images_[static_cast<size_t>(k)] = relays->Image(k);
    }
    if (clock != nullptr) clock_image_ = clock->Image(0);
    update();
}

void TProgramGrid::SetDialogRunner(std::function<bool(TlxTimeDlg&)> runner) {
    run_dialog_ = std::move(runner);
}

void TProgramGrid::SetColumnWidth(int column, int width) {
    column_widths_[static_cast<size_t>(column)] = width;
    update();
}

int TProgramGrid::ColumnLeft(int column) const {
    int left = 0;
    // Each earlier column adds its width and one grid line, so column 2 starts at width0 + width1
    // + 2 * kLineWidth.
    for (int c = 0; c < column; ++c) left += column_widths_[static_cast<size_t>(c)] + kLineWidth;
    return left;
}

QRect TProgramGrid::CellRect(int column, int row) const {
    return QRect(ColumnLeft(column), row * kRowHeight, ColumnWidth(column), kRowHeight);
}

void TProgramGrid::SetRowCount(int rows) {
    // A widget can be at most QWIDGETSIZE_MAX pixels tall.
    row_count_ = std::clamp(rows, 1, QWIDGETSIZE_MAX / kRowHeight);
    setFixedHeight(row_count_ * kRowHeight);
    if (row_ >= row_count_) row_ = row_count_ - 1;
    update();
}

void TProgramGrid::SetRow(int row) {
    row = std::clamp(row, 0, row_count_ - 1);
    if (row != row_) {
        // Only the bands of the old row and the new row are repainted.
        update(QRect(0, row_ * kRowHeight, width(), kRowHeight));
        update(QRect(0, row * kRowHeight, width(), kRowHeight));
        row_ = row;
    }
    // This runs even when the row is unchanged. It brings the point 8 pixels below the row top
    // into view, with an 8-pixel margin above and below.
    if (QScrollArea* box = ScrollBox()) box->ensureVisible(0, row * kRowHeight + 8, 0, 8);
}

QScrollArea* TProgramGrid::ScrollBox() const {
    // The scroll area is found only when the grid sits in its viewport, as the grandparent;
    // otherwise SetRow and the page keys work without it.
    QWidget* viewport = parentWidget();
    return viewport ? qobject_cast<QScrollArea*>(viewport->parentWidget()) : nullptr;
}

int TProgramGrid::EntryCount() const {
    return program_ ? program_->EntryCount() : 0;
}

ProgramEntry* TProgramGrid::SelectedEntry() const {
    // The selected row may be an empty row past the last entry, which has no entry.
    if (program_ == nullptr || row_ < 0 || row_ >= program_->EntryCount()) return nullptr;
    return &program_->Entry(row_);
}

void TProgramGrid::changeEvent(QEvent* event) {
    // The fonts are rebuilt from the new font so bold and regular text follow it.
    if (event->type() == QEvent::FontChange) fonts_ = std::make_unique<GridFonts>(font());
    QWidget::changeEvent(event);
}

bool TProgramGrid::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QWidget::event(event);
    auto* help = static_cast<QHelpEvent*>(event);
    // The tooltip uses the same cell builders as painting, with default colours, since only its
    // text is used. Rows past the entries get no tooltip.
    const int row = help->pos().y() / kRowHeight;
    for (int column : {1, 2}) {
        const QRect cell = CellRect(column, row);
        if (row >= EntryCount() || !cell.contains(help->pos())) continue;
        const ProgramEntry& entry = program_->Entry(row);
        const CellContent content =
            column == 1 ? StartCell(entry.Start.load(), cell, *fonts_, GridColors{},
                                    DisplayFormats{}, entry.Days.load(), entry.Sun.load())
                        : IntervalCell(entry.Interval.load(), entry.Iterations.load(), cell,
                                       *fonts_, GridColors{});
        if (!content.tooltip.isEmpty()) {
            QToolTip::showText(help->globalPos(), content.tooltip, this, cell);
            return true;
        }
    }
    // With no tooltip the old one is hidden, and returning true keeps QWidget's own tooltip
    // handling out.
    QToolTip::hideText();
    event->ignore();
    return true;
}

// Painting ------------------------------------------------------------------------------------

void TProgramGrid::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect exposed = event->rect();
    painter.fillRect(exposed, palette().color(QPalette::Base));
    // Only rows that meet the exposed rectangle are drawn. With row height h, a band from y = h to
    // 3h - 1 draws rows 1 and 2, and last is clamped to the final row.
    const int first = std::max(0, exposed.top() / kRowHeight);
    const int last = std::min(row_count_ - 1, exposed.bottom() / kRowHeight);
    DrawGridLines(painter, exposed);
    const int entry_count = EntryCount();
    // The current index is read once, so every row of one paint agrees.
    const int current_index = program_ ? program_->CurrentIndex() : -1;
    for (int row = first; row <= last; ++row) DrawRow(painter, row, entry_count, current_index);
}

void TProgramGrid::DrawGridLines(QPainter& painter, const QRect& rows) {
    painter.setPen(palette().color(QPalette::Midlight));
    for (int c = 0; c < kColumnCount; ++c) {
        // Each vertical line lies at a column's right edge, in the gap that ColumnLeft leaves
        // before the next column.
        const int x = ColumnLeft(c) + ColumnWidth(c);
        painter.drawLine(x, rows.top(), x, rows.bottom());
    }
}

void TProgramGrid::DrawRow(QPainter& painter, int row, int entry_count, int current_index) {
    const QColor base = palette().color(QPalette::Base);
    const QColor shadow = palette().color(QPalette::Dark);
    // The selected row: a tint of the palette's highlight, so the texts keep their colours.
    const QColor window = row == row_ ? SelectionColour() : base;
    // Rows past the entries are only filled, tinted when selected, so the selection can rest on an
    // empty row.
    if (row >= entry_count) {
        for (int c = 0; c < kColumnCount; ++c) painter.fillRect(CellRect(c, row), window);
        return;
    }
    const ProgramEntry& entry = program_->Entry(row);
    const GridColors colors{.text = palette().color(QPalette::Text)};
    const DisplayFormats formats;
    const CellContent cells[3] = {
        RowNumberCell(row, row == current_index, CellRect(0, row), colors),
        StartCell(entry.Start.load(), CellRect(1, row), *fonts_, colors, formats, entry.Days.load(),
                  entry.Sun.load()),
        IntervalCell(entry.Interval.load(), entry.Iterations.load(), CellRect(2, row), *fonts_,
                     colors),
    };
    for (int c = 0; c < 3; ++c) {
        const QRect cell = CellRect(c, row);
        const CellContent& content = cells[c];
        painter.fillRect(cell, window);
        if (content.right_separator) {
            painter.setPen(shadow);
            painter.drawLine(cell.right() + 1, cell.top(), cell.right() + 1, cell.bottom());
        }
        if (content.clock && !clock_image_.isNull()) {
            painter.drawPixmap(*content.clock, clock_image_);
        }
        for (const CellText& text : content.texts) {
            painter.setFont(text.bold ? fonts_->Bold() : fonts_->Regular());
            painter.setPen(text.color);
            // Each text starts at its own x, 2 pixels below the row top, and is not clipped to its
            // cell.
            painter.drawText(QRect(text.x, cell.top() + 2, cell.width(), kRowHeight),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text.text);
        }
    }
    DrawStrip(painter, CellRect(3, row), entry.Pattern.load(), window);
    if (row == row_ && hasFocus()) {
        // The focus frame: the whole row, in the highlight colour.
        const QRect whole = CellRect(0, row).united(CellRect(3, row));
        painter.setPen(palette().color(QPalette::Highlight));
        painter.setBrush(Qt::NoBrush);
        // The frame spans all four cells and is inset by one pixel at the right and bottom so it
        // stays inside the row.
        painter.drawRect(whole.adjusted(0, 0, -1, -1));
    }
}

QColor TProgramGrid::SelectionColour() const {
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    const QColor highlight = palette().color(group, QPalette::Highlight);
    const QColor base = palette().color(QPalette::Base);
    // Strong enough to be seen at a glance, light enough for the texts' own colours.
    const double share = hasFocus() ? 0.45 : 0.25;
    return QColor::fromRgbF(
        static_cast<float>(base.redF() + (highlight.redF() - base.redF()) * share),
        static_cast<float>(base.greenF() + (highlight.greenF() - base.greenF()) * share),
        static_cast<float>(base.blueF() + (highlight.blueF() - base.blueF()) * share));
}

void TProgramGrid::focusInEvent(QFocusEvent* event) {
    // The whole grid repaints, because the selection tint and the focus frame both depend on
    // focus.
    update();
    QWidget::focusInEvent(event);
}

void TProgramGrid::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

void TProgramGrid::DrawStrip(QPainter& painter, const QRect& cell, PatternWord pattern,
                             const QColor& background) {
    painter.fillRect(cell, background);
    for (int i = 0; i < kRelayCount; ++i) {
        // Each relay's image is picked by its action in the pattern and drawn kStripCell pixels to
        // the right of the one before. A null image leaves the background showing.
        const QPixmap& image = relay_images_[static_cast<size_t>(GetRelayAction(pattern, i))];
        if (!image.isNull()) painter.drawPixmap(cell.left() + i * kStripCell, cell.top(), image);
    }
}

// Mouse ---------------------------------------------------------------------------------------

bool TProgramGrid::StripAt(const QPoint& pos, StripPress& press) const {
    const int left = ColumnLeft(3);
    const int row = pos.y() / kRowHeight;
    // A hit must lie in [ColumnLeft(3), ColumnLeft(3) + kRelayCount * kStripCell) on a row that
    // holds an entry. The relay is the cell under x, and the entry's address is kept for the check
    // at release.
    if (pos.x() < left || pos.x() >= left + kRelayCount * kStripCell || pos.y() < 0) return false;
    if (program_ == nullptr || row >= program_->EntryCount()) return false;
    press = {row, (pos.x() - left) / kStripCell, &program_->Entry(row)};
    return true;
}

// A press on a row's strip (also the second press of a double-click) picks the relay that the
// release cycles; the row is not selected and the focus does not move.
bool TProgramGrid::PressStrip(QMouseEvent* event) {
    StripPress press;
    // Only the left button presses the strip; any other button leaves strip_press_ unchanged.
    if (event->button() != Qt::LeftButton || !StripAt(event->position().toPoint(), press)) {
        return false;
    }
    strip_press_ = press;
    return true;
}

void TProgramGrid::mousePressEvent(QMouseEvent* event) {
    if (PressStrip(event)) return;
    if (event->button() == Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
        // SetRow clamps, so a click below the last row selects the last row.
        SetRow(static_cast<int>(event->position().y()) / kRowHeight);
    }
}

void TProgramGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double-click on the strip is taken as a new press, so its release
    // cycles the relay once more.
    if (PressStrip(event)) return;
    if (event->button() == Qt::LeftButton) EditSelected();
}

void TProgramGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || strip_press_.row < 0) return;
    const StripPress press = strip_press_;
    // The pending press is cleared before any check, so it is never reused; a row below 0 means no
    // press is pending.
    strip_press_ = {};
    // The entry may have gone or moved since the press (a key, a command); then nothing cycles.
    if (program_ == nullptr || press.row >= program_->EntryCount()) return;
    ProgramEntry& entry = program_->Entry(press.row);
    // The entry now at that row must be the one pressed, compared by address.
    if (&entry != press.entry) return;
    entry.Pattern.store(CycleRelay(entry.Pattern.load(), press.relay, true));
    update(CellRect(3, press.row));
    Edited();
}

// Keys ----------------------------------------------------------------------------------------

bool TProgramGrid::focusNextPrevChild(bool) {
    // Tab moves within the grid.
    return false;
}

bool TProgramGrid::ShiftKey(QKeyEvent* event) {
    const int key = event->key();
    if (key != Qt::Key_Up && key != Qt::Key_Down) return false;
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool shift = mods.testFlag(Qt::ShiftModifier);
    const bool ctrl = mods.testFlag(Qt::ControlModifier);
    // Alt overrides Shift and Ctrl. ShiftStart gets Alt 60, Shift+Ctrl 3600, Shift 1 or Ctrl 0.05,
    // positive for Up and negative for Down. With no modifier the arrow falls through and moves
    // the row.
    double step;
    if (mods.testFlag(Qt::AltModifier)) {
        step = 60;
    } else if (shift && ctrl) {
        step = 3600;
    } else if (shift) {
        step = 1;
    } else if (ctrl) {
        step = 0.05;
    } else {
        return false;
    }
    ShiftStart(key == Qt::Key_Up ? step : -step);
    return true;
}

void TProgramGrid::keyPressEvent(QKeyEvent* event) {
    if (ShiftKey(event)) return;
    // A page is the number of rows the viewport shows (the grid's own height if there is no scroll
    // area), at least 1. SetRow's clamp stops PageUp and PageDown at the ends.
    const int page =
        std::max(1, (ScrollBox() ? ScrollBox()->viewport()->height() : height()) / kRowHeight);
    switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Backtab:
            SetRow(row_ - 1);
            return;
        case Qt::Key_Down:
        // Tab and Backtab reach this switch because focusNextPrevChild returns false.
        case Qt::Key_Tab:
            SetRow(row_ + 1);
            return;
        case Qt::Key_PageUp:
            SetRow(row_ - page);
            return;
        case Qt::Key_PageDown:
            SetRow(row_ + page);
            return;
        case Qt::Key_Home:
            SetRow(0);
            return;
        case Qt::Key_End:
            SetRow(row_count_ - 1);
            return;
        case Qt::Key_Insert:
            AddEntry();
            return;
        case Qt::Key_Delete:
            DeleteSelected();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            EditSelected();
            return;
        default:
            break;
    }
    const QString text = event->text();
    // isDigit accepts digits of any script, so the limit below 128 leaves only 0 to 9 for
    // PatternKey.
    if (text.size() == 1 && text[0].isDigit() && text[0].unicode() < 128) {
        PatternKey(text[0]);
        return;
    }
    // Unused keys go to QWidget, which ignores them so the parent can handle them.
    QWidget::keyPressEvent(event);
}

}  // namespace lexaro
