#pragma once

#include <QWidget>
#include <optional>
#include <string>

#include "timeline/timeline.h"
#include "timeline/timeline_scene.h"

namespace lexaro {

// The picture of the Timeline view: the part of a timeline between ViewFrom and ViewUntil,
// laid out by LayoutTimeline for the widget's width and painted from that layout. The wheel
// zooms around the time under the mouse; Shift+wheel, a sideways wheel or a drag scroll.
// The view never leaves the timeline's span, and is never shorter than a millisecond.
class TimelineCanvas : public QWidget {
  public:
    explicit TimelineCanvas(QWidget* parent = nullptr);

    // A new timeline of the program called name. A view zoomed in stays where it is (within
    // the new span); a view of the whole span shows the whole new span.
    void SetTimeline(Timeline timeline, std::string name);
    const Timeline& CurrentTimeline() const { return timeline_; }
    // The name and the span on view.
    std::string Title() const;

    DateTime ViewFrom() const { return view_from_; }
    DateTime ViewUntil() const { return view_until_; }
    void SetView(DateTime from, DateTime until);
    void ShowWhole();
    // The part of the span that holds the first firings (the whole span when they fill most of
    // it), so a minute of offsets is not lost in a day.
    void ShowFirstFirings();
    // Zooms by factor (below 1: in) keeping the time at x where it is.
    void ZoomAt(double x, double factor);
    // Moves the view by a number of pixels (positive: later).
    void ScrollByPixels(double dx);
    // The moment of a run under way, drawn as a line; none: no line.
    void SetNow(std::optional<DateTime> now);
    std::optional<DateTime> Now() const { return now_; }

    // The view laid out over a given width: what is painted, and what an export writes.
    TimelineScene Scene(double width) const;
    PlotArea Area() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    bool ShowsWhole() const;

    Timeline timeline_;
    std::string name_;
    DateTime view_from_ = 0;
    DateTime view_until_ = 0;
    std::optional<DateTime> now_;
    std::optional<double> drag_x_;
};

}  // namespace lexaro
