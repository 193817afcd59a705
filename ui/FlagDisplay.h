#pragma once

#include <QPixmap>
#include <QWidget>
#include <array>
#include <cstdint>

#include "ui/image_list.h"

namespace lexaro {

// The relay pattern strip: eight square cells, relay 1 at the left, showing the relays of a
// word and cycling a relay on a click.
//
// Four-state mode (MultiState true): State is a PatternWord; cell i shows the RelayAction
// bit i + 2 x bit 16+i (0 off, 1 on, 2 unchanged, 3 toggle). Two-state mode: cell i shows bit i
// of a relay state. Other bits are never shown and never changed by a click.
//
// Image k of the assigned list is the picture for cell value k (k = 0 to 3); the list must hold
// four images even for a two-state strip. The strip copies them: later changes of the list do
// not reach it.
class TFlagDisplay : public QWidget {
    Q_OBJECT

  public:
    explicit TFlagDisplay(QWidget* owner = nullptr);

    std::uint32_t State() const { return state_; }
    // Unchanged value: nothing happens. Otherwise stores it, raises OnChange, then repaints.
    void SetState(std::uint32_t value);

    // nullptr (or a list of zero-width pictures) is ignored. Otherwise the cell size becomes the
    // list's image width and the strip 8 cells wide and one cell high.
    void SetImageList(const ImageList* list);

    bool MultiState() const { return multi_state_; }
    void SetMultiState(bool four_state);

    // Steps relay i (0 to 7) to its next value. Neither raises OnChange nor repaints: the
    // caller repaints.
    void CycleRelay(int relay_index);
    // 0 for an index outside 0 to 7.
    int CellValue(int relay_index) const;
    int CellSize() const { return cell_size_; }

    QSize sizeHint() const override;

  signals:
    // Raised after every change of State, by code or by a click; passes the strip itself.
    void OnChange(lexaro::TFlagDisplay* sender);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    static constexpr int kNoCell = -1;

    void Press(QMouseEvent* event);

    std::array<QPixmap, 4> images_;
    std::uint32_t state_;
    int pressed_cell_ = kNoCell;
    int cell_size_ = 16;
    bool multi_state_ = true;
};

}  // namespace lexaro
