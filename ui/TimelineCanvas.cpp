/*
 * Keeps a timeline and a view range on it, and lays the picture out again from them on every paint
 * and size hint. Every change of view goes through SetView, which clamps the range into the span
 * and repaints. ShowFirstFirings, ZoomAt, ScrollByPixels and the wheel and drag handlers only
 * compute a wanted range and hand it on.
 */
#include "ui/TimelineCanvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "timeline/timeline_run.h"
#include "ui/ScenePainter.h"

namespace lexaro {
namespace {

constexpr double kShortestView = kOneSecond / 1000;
// One notch of the wheel: zoom in by this factor, or scroll by this part of the view.
constexpr double kZoomPerNotch = 0.8;
constexpr double kScrollPerNotch = 0.1;
// angleDelta units of one wheel notch.
constexpr int kNotch = 120;
constexpr int kPreferredWidth = 1000;

}  // namespace

TimelineCanvas::TimelineCanvas(QWidget* parent) : QWidget(parent) {
    setObjectName("TimelineCanvas");
    // paintEvent fills the whole widget first, so Qt need not clear it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::OpenHandCursor);
}

QSize TimelineCanvas::sizeHint() const {
    // The height is whatever the layout needs at the preferred width.
    return {kPreferredWidth, static_cast<int>(std::ceil(Scene(kPreferredWidth).height))};
}

QSize TimelineCanvas::minimumSizeHint() const {
    return {400, sizeHint().height()};
}

bool TimelineCanvas::ShowsWhole() const {
    // Within a tenth of a millisecond: rounding of the view's ends.
    constexpr double kSlack = kShortestView / 10;
    return view_from_ <= timeline_.from + kSlack && view_until_ >= timeline_.until - kSlack;
}

void TimelineCanvas::SetTimeline(Timeline timeline, std::string name) {
    // Read before the timeline is replaced, since ShowsWhole compares against the old span; an
    // empty view, as on a new canvas, counts as whole.
    const bool whole = ShowsWhole() || view_until_ <= view_from_;
    const DateTime from = view_from_, until = view_until_;
    timeline_ = std::move(timeline);
    name_ = std::move(name);
    if (whole) {
        ShowWhole();
    } else {
        // SetView moves the kept view into the new span.
        SetView(from, until);
    }
}

void TimelineCanvas::ShowWhole() {
    SetView(timeline_.from, timeline_.until);
}

void TimelineCanvas::ShowFirstFirings() {
    constexpr std::size_t kFirstFirings = 16;
    const auto& marks = timeline_.marks;
    if (marks.empty()) return ShowWhole();
    // The first firings up to the first one far beyond them (more than five times as far from
    // the start as the ones before, and more than ten seconds).
    DateTime last = marks.front().at;
    // With the start at 0 and firings at 1, 2, 3 and 60 s, the reach stays 10 s and then is 15 s,
    // so 60 s stops the scan and last is 3 s; only the first 16 marks are looked at.
    for (std::size_t i = 1; i < std::min(marks.size(), kFirstFirings); ++i) {
        const DateTime reach = std::max(5 * (last - timeline_.from), 10 * kOneSecond);
        if (marks[i].at - timeline_.from > reach) break;
        last = std::max(last, marks[i].at);
    }
    const DateTime span = timeline_.until - timeline_.from;
    // A tenth more than the last kept firing, plus a millisecond: 3 s gives 3.301 s.
    const DateTime shown = (last - timeline_.from) * 1.1 + kShortestView;
    if (shown >= span * 0.5) return ShowWhole();
    SetView(timeline_.from, timeline_.from + shown);
}

void TimelineCanvas::SetView(DateTime from, DateTime until) {
    const DateTime span_from = timeline_.from;
    // A span shorter than a millisecond is widened, so both clamp ranges below stay valid.
    const DateTime span_until = std::max(timeline_.until, span_from + kShortestView);
    double length = std::clamp(until - from, kShortestView, span_until - span_from);
    // Keeps the length and shifts the start: with a span of 0 to 10 s, 8 to 14 s becomes 4 to 10
    // s.
    from = std::clamp(from, span_from, span_until - length);
    view_from_ = from;
    view_until_ = from + length;
    update();
}

void TimelineCanvas::ZoomAt(double x, double factor) {
    const PlotArea area = Area();
    // A point outside the plot anchors at its nearer edge.
    const double fraction = std::clamp((x - area.left) / area.width, 0.0, 1.0);
    const DateTime anchor = view_from_ + fraction * (view_until_ - view_from_);
    const double span_length = std::max(timeline_.until - timeline_.from, kShortestView);
    const double length =
        std::clamp((view_until_ - view_from_) * factor, kShortestView, span_length);
    // The anchor keeps its fraction: a view of 0 to 10 s zoomed by 0.8 at 30 % becomes 0.6 to 8.6
    // s.
    SetView(anchor - fraction * length, anchor - fraction * length + length);
}

void TimelineCanvas::ScrollByPixels(double dx) {
    // Pixels become time at the view's length per plot width.
    const double shift = dx / Area().width * (view_until_ - view_from_);
    SetView(view_from_ + shift, view_until_ + shift);
}

void TimelineCanvas::SetNow(std::optional<DateTime> now) {
    if (now == now_) return;
    now_ = now;
    update();
}

PlotArea TimelineCanvas::Area() const {
    return TimelinePlotArea(width(), view_from_, view_until_);
}

std::string TimelineCanvas::Title() const {
    return TimelineTitle(name_, view_from_, view_until_);
}

TimelineScene TimelineCanvas::Scene(double width) const {
    return LayoutTimeline(timeline_, Title(), width, view_from_, view_until_);
}

void TimelineCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), InkQColor(Ink::kBackground));
    PaintScene(painter, Scene(width()));
    if (!now_) return;
    const PlotArea area = Area();
    if (*now_ < area.from || *now_ > area.until) return;
    const double x = area.XOf(*now_);
    painter.setPen(QPen(InkQColor(Ink::kNow), 2));
    painter.drawLine(QPointF(x, area.lanes_top - 18), QPointF(x, area.LanesBottom()));
}

void TimelineCanvas::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    // Shift+wheel arrives as a vertical or (on some systems) a horizontal turn.
    const bool scroll = (event->modifiers() & Qt::ShiftModifier) || delta.y() == 0;
    const double notches = static_cast<double>(delta.y() != 0 ? delta.y() : delta.x()) / kNotch;
    if (notches == 0) return;
    if (scroll) {
        // Turning the wheel up (positive) moves the view earlier by a tenth of the plot width per
        // notch.
        ScrollByPixels(-notches * kScrollPerNotch * Area().width);
    } else {
        // One notch up gives 0.8, which zooms in; one down gives 1.25; fractional notches from
        // fine wheels zoom in between.
        ZoomAt(event->position().x(), std::pow(kZoomPerNotch, notches));
    }
    event->accept();
}

void TimelineCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    drag_x_ = event->position().x();
    setCursor(Qt::ClosedHandCursor);
}

void TimelineCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (!drag_x_) return QWidget::mouseMoveEvent(event);
    const double x = event->position().x();
    // Dragging right gives a negative shift, so the picture follows the hand.
    ScrollByPixels(*drag_x_ - x);
    drag_x_ = x;
}

void TimelineCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    drag_x_.reset();
    setCursor(Qt::OpenHandCursor);
}

}  // namespace lexaro
