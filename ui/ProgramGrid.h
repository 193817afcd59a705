#pragma once

#include <QPixmap>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "scheduling/pattern.h"

class QScrollArea;

namespace lexaro {

class ImageList;
class TlxProgram;
class TlxTimeDlg;
class GridFonts;
struct ProgramEntry;

// What the grid needs of the main window: the "New" group's values for AddEntry, and the
// window's rule for KeyboardOff around its modal dialogs.
class ProgramGridHost {
  public:
    virtual ~ProgramGridHost() = default;
    // Hours, minutes, seconds and milliseconds of the "New" group's fields.
    virtual TimeParts NewStart() const = 0;
    // The State of the "New" pattern strip.
    virtual PatternWord NewPattern() const = 0;
    // Runs a modal dialog with KeyboardOff set, then restores KeyboardOff from the mode.
    virtual void WithKeyboardOff(const std::function<void()>& dialog) = 0;
};

// The program grid DrawGrid1: one 16-pixel row per entry of the time program (at least one),
// four columns (row number, start, repeat interval, pattern), whole-row selection. The grid is
// always exactly as tall as its rows, so the scroll box around it (ScrollBox1) does the
// scrolling. Only the rows inside the exposed rectangle are drawn, and the pattern strips of
// the rows are painted by the grid itself and take their clicks there: a program of any length
// costs the same per screen.
//
// The row of CurrentIndex has its number in green and bold, so a running program can be
// watched. The grid runs on the user-interface thread; the timer thread changes only the run
// state and the repeat counts, and its repaint requests reach the grid through the window.
class TProgramGrid : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kRowHeight = 16;
    static constexpr int kColumnCount = 4;
    static constexpr int kGridWidth = 420;
    static constexpr int kLineWidth = 1;
    static constexpr int kStripCell = 16;

    explicit TProgramGrid(QWidget* parent = nullptr);
    ~TProgramGrid() override;

    void SetProgram(TlxProgram* program) { program_ = program; }
    void SetHost(ProgramGridHost* host) { host_ = host; }
    // ImageList1 (the relay pictures of the row strips) and ImageList4 (the clock glyph).
    void SetImageLists(const ImageList* relays, const ImageList* clock);
    // The dialog runner of EditSelected: shows the dialog modally, true for OK.
    void SetDialogRunner(std::function<bool(TlxTimeDlg&)> runner);
    // Raised after every change the grid makes to the program's entries.
    void SetOnEdited(std::function<void()> handler) { OnEdited = std::move(handler); }

    int ColumnWidth(int column) const { return column_widths_[static_cast<size_t>(column)]; }
    void SetColumnWidth(int column, int width);
    // Left x of a column's cell; its right edge is the first pixel of the line after it.
    int ColumnLeft(int column) const;
    QRect CellRect(int column, int row) const;

    int RowCount() const { return row_count_; }
    // At least one row; the grid's height follows: row count x 16.
    void SetRowCount(int rows);
    // The selected row (the grid's current row), kept visible in the scroll box.
    int Row() const { return row_; }
    void SetRow(int row);

    // The editing commands.
    void AddEntry();
    void EditSelected();
    void DeleteSelected();
    void ShiftStart(double step);
    void SortAndReselect();
    // After a load: one row per entry (at least one), the entry the file listed first selected.
    void ShowLoadedProject();
    // New Project: the grid keeps one row.
    void CutToOneRow();
    // The characters "0" to "9" typed in the grid.
    void PatternKey(QChar key);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // Tooltips: the whole of a cell that had to be shortened.
    bool event(QEvent* event) override;

  private:
    // A left press on a row strip: the relay to cycle when the button comes up.
    struct StripPress {
        int row = -1;
        int relay = -1;
        const ProgramEntry* entry = nullptr;
    };

    // The selected entry, or none.
    ProgramEntry* SelectedEntry() const;
    int EntryCount() const;
    void DrawRow(QPainter& painter, int row, int entry_count, int current_index);
    void DrawStrip(QPainter& painter, const QRect& cell, PatternWord pattern,
                   const QColor& background);
    // The background of the selected row.
    QColor SelectionColour() const;
    void DrawGridLines(QPainter& painter, const QRect& rows);
    // The strip cell under a point, if the point lies on an entry's strip.
    bool StripAt(const QPoint& pos, StripPress& press) const;
    bool PressStrip(QMouseEvent* event);
    // Up and Down with modifiers; true when the key was used.
    bool ShiftKey(QKeyEvent* event);
    QScrollArea* ScrollBox() const;
    void Edited() const;

    TlxProgram* program_ = nullptr;
    ProgramGridHost* host_ = nullptr;
    std::array<QPixmap, 4> relay_images_;
    QPixmap clock_image_;
    std::function<bool(TlxTimeDlg&)> run_dialog_;
    std::function<void()> OnEdited;
    std::unique_ptr<GridFonts> fonts_;
    std::array<int, kColumnCount> column_widths_{20, 162, 102, 130};
    int row_count_ = 1;
    int row_ = 0;
    StripPress strip_press_;
};

}  // namespace lexaro
