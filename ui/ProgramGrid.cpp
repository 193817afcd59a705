#include "ui/ProgramGrid.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "scheduling/tTProg.h"

namespace lexaro {
namespace {

const QColor kGreen(0, 128, 0);

}  // namespace

TProgramGrid::TProgramGrid(QWidget* parent) : QWidget(parent) {
    setObjectName("DrawGrid1");
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(kGridWidth, kRowHeight);
}

void TProgramGrid::SetColumnWidth(int column, int width) {
    column_widths_[column] = width;
    update();
}

void TProgramGrid::SetRowCount(int rows) {
    row_count_ = std::max(rows, 1);
    setFixedHeight(row_count_ * kRowHeight);
    row_ = std::min(row_, row_count_ - 1);
    update();
}

void TProgramGrid::SetRow(int row) {
    row_ = std::clamp(row, 0, row_count_ - 1);
    update();
}

void TProgramGrid::ShowLoadedProject() {
    const int entries = program_ ? program_->EntryCount() : 0;
    SetRowCount(entries);
    int first_listed = 0;
    for (int row = 0; row < entries; ++row) {
        if (program_->Entry(row).Ordinal == 0) first_listed = row;
    }
    SetRow(first_listed);
}

int TProgramGrid::ColumnLeft(int column) const {
    int x = 0;
    for (int c = 0; c < column; ++c) x += column_widths_[c] + kLineWidth;
    return x;
}

void TProgramGrid::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().color(QPalette::Base));
    const int entry_count = program_ ? program_->EntryCount() : 0;
    const int current_index = program_ ? program_->CurrentIndex() : -1;
    const int first = std::max(event->rect().top() / kRowHeight, 0);
    const int last = std::min(event->rect().bottom() / kRowHeight, row_count_ - 1);
    for (int row = first; row <= last; ++row) {
        for (int column = 0; column < kColumnCount; ++column) {
            const QRect cell(ColumnLeft(column), row * kRowHeight, column_widths_[column],
                             kRowHeight);
            DrawCell(painter, column, row, cell, entry_count, current_index);
        }
    }
    // The grid's own lines: one after every column.
    painter.setPen(palette().color(QPalette::Mid));
    for (int column = 0; column < kColumnCount; ++column) {
        const int x = ColumnLeft(column + 1) - kLineWidth;
        painter.drawLine(x, event->rect().top(), x, event->rect().bottom());
    }
}

// Columns 1 to 3 (start, interval and the row's pattern strip) are drawn by the grid's editing
// code; here every cell gets its background, and column 0 its row number.
void TProgramGrid::DrawCell(QPainter& painter, int column, int row, const QRect& cell,
                            int entry_count, int current_index) {
    const QColor window = palette().color(QPalette::Base);
    const QColor shadow = palette().color(QPalette::Dark);
    painter.fillRect(cell, window);
    if (row >= entry_count) return;
    if (column <= 1) {
        painter.setPen(shadow);
        painter.drawLine(cell.right() + 1, cell.top(), cell.right() + 1, cell.bottom());
    }
    if (column == 0) {
        QFont font = painter.font();
        const bool current = row == current_index;
        font.setBold(current);
        painter.setFont(font);
        painter.setPen(current ? kGreen : QColor(Qt::black));
        const QRect text(cell.left() + 2, cell.top() + 2, cell.width() - 2, cell.height() - 2);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignTop, QString::number(row + 1));
        font.setBold(false);
        painter.setFont(font);
    }
    if (column <= 2 && row == row_) {
        painter.setPen(shadow);
        painter.drawLine(cell.left(), cell.top(), cell.right() + 1, cell.top());
        painter.drawLine(cell.left(), cell.bottom(), cell.right() + 1, cell.bottom());
    }
}

void TProgramGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        SetRow(static_cast<int>(event->position().y()) / kRowHeight);
    }
    QWidget::mousePressEvent(event);
}

}  // namespace lexaro
