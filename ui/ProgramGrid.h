#pragma once

#include <QWidget>
#include <array>

namespace lexaro {

class TlxProgram;

// The program grid DrawGrid1: one 16-pixel row per entry of the time program (at least one),
// four columns (row number, start, repeat interval, pattern), whole-row selection. The grid is
// always exactly as tall as its rows, so the scroll box around it (ScrollBox1) does the
// scrolling. Only the rows inside the exposed rectangle are drawn.
//
// The row of CurrentIndex has its number in green and bold, so a running program can be
// watched; the drawing reads CurrentIndex and the entries at paint time.
class TProgramGrid : public QWidget {
  public:
    static constexpr int kRowHeight = 16;
    static constexpr int kColumnCount = 4;
    static constexpr int kGridWidth = 420;
    static constexpr int kLineWidth = 1;

    explicit TProgramGrid(QWidget* parent = nullptr);

    void SetProgram(const TlxProgram* program) { program_ = program; }
    int ColumnWidth(int column) const { return column_widths_[column]; }
    void SetColumnWidth(int column, int width);

    int RowCount() const { return row_count_; }
    // At least one row; the grid's height follows: row count x 16.
    void SetRowCount(int rows);
    // The selected row (the grid's current row).
    int Row() const { return row_; }
    void SetRow(int row);

    // After a load: one row per entry (at least one), the entry the file listed first selected.
    void ShowLoadedProject();
    // Left x of a column's cell; its right edge is the first pixel of the line after it.
    int ColumnLeft(int column) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void DrawCell(QPainter& painter, int column, int row, const QRect& cell, int entry_count,
                  int current_index);

    const TlxProgram* program_ = nullptr;
    std::array<int, kColumnCount> column_widths_{20, 162, 102, 130};
    int row_count_ = 1;
    int row_ = 0;
};

}  // namespace lexaro
