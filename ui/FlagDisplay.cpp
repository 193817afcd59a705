#include "ui/FlagDisplay.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "scheduling/pattern.h"

namespace lexaro {

TFlagDisplay::TFlagDisplay(QWidget* owner) : QWidget(owner), state_(PatternKeepAll) {
    // Every pixel is drawn by paintEvent, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    // A click switches a relay; it must not pull the keyboard focus away from the grid.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resize(kRelayCount * cell_size_, cell_size_);
}

void TFlagDisplay::SetState(std::uint32_t value) {
    if (value == state_) return;
    state_ = value;
    emit OnChange(this);
    update();
}

void TFlagDisplay::SetImageList(const ImageList* list) {
    // A list of zero-width pictures would leave no cell to hit: treated as no list.
    if (list == nullptr || list->Width() <= 0) return;
    cell_size_ = list->Width();
    for (int k = 0; k < static_cast<int>(images_.size()); ++k) images_[k] = list->Image(k);
    resize(kRelayCount * cell_size_, cell_size_);
    updateGeometry();
    update();
}

void TFlagDisplay::SetMultiState(bool four_state) {
    if (four_state == multi_state_) return;
    multi_state_ = four_state;
    update();
}

void TFlagDisplay::CycleRelay(int relay_index) {
    if (relay_index < 0 || relay_index >= kRelayCount) return;
    state_ = lexaro::CycleRelay(state_, relay_index, multi_state_);
}

int TFlagDisplay::CellValue(int relay_index) const {
    if (relay_index < 0 || relay_index >= kRelayCount) return 0;
    const int low = (state_ >> relay_index) & 1;
    if (!multi_state_) return low;
    return low + 2 * ((state_ >> (16 + relay_index)) & 1);
}

QSize TFlagDisplay::sizeHint() const {
    return QSize(kRelayCount * cell_size_, cell_size_);
}

void TFlagDisplay::paintEvent(QPaintEvent*) {
    // Compose the strip off-screen and put it on the window in one copy, so a repaint at the
    // rate of a fast program never shows a half-drawn strip.
    const qreal ratio = devicePixelRatioF();
    QPixmap frame(size() * ratio);
    frame.setDevicePixelRatio(ratio);
    // Room that no cell covers (a strip made wider than its cells, or no pictures yet).
    frame.fill(palette().color(QPalette::Window));
    {
        QPainter offscreen(&frame);
        for (int value = 0; value < static_cast<int>(images_.size()); ++value) {
            const QPixmap& image = images_[value];
            if (image.isNull()) continue;
            const qreal source_edge = cell_size_ * image.devicePixelRatio();
            const QRectF source(0, 0, source_edge, source_edge);
            for (int i = 0; i < kRelayCount; ++i) {
                if (CellValue(i) != value) continue;
                offscreen.drawPixmap(QRectF(i * cell_size_, 0, cell_size_, cell_size_), image,
                                     source);
            }
        }
    }
    QPainter(this).drawPixmap(0, 0, frame);
}

void TFlagDisplay::Press(QMouseEvent* event) {
    // The cell under the press, x read as a signed 16-bit client coordinate as the window
    // system reports it.
    const auto x = static_cast<std::int16_t>(std::floor(event->position().x()));
    pressed_cell_ = x / cell_size_;
    // Qt sends the release to the widget that took the press wherever it happens, so the
    // relay under the press changes even when the button is released outside the strip.
    event->accept();
}

void TFlagDisplay::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    Press(event);
}

// A double-click is a second press: it advances the relay by a second step.
void TFlagDisplay::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    Press(event);
}

void TFlagDisplay::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    event->accept();
    if (pressed_cell_ < 0 || pressed_cell_ >= kRelayCount) return;
    CycleRelay(pressed_cell_);
    pressed_cell_ = kNoCell;
    update();
    emit OnChange(this);
}

}  // namespace lexaro
