/*
 * Lays out a timeline as a TimelineScene. TimelinePlotArea fixes the pixel geometry from the
 * width. TimelineSketch takes bars and marks in time order and merges those less than a pixel
 * apart, so what it stores depends on the width rather than on the number of firings. Finish
 * assembles background, title, lanes, axis, bars, then marks, in drawing order. LayoutTimeline
 * feeds a stored Timeline through a sketch, using binary search to skip what lies before the view.
 */
#include "timeline/timeline_scene.h"

#include <algorithm>
#include <cmath>

#include "timeline/time_axis.h"

namespace lexaro {
namespace {

constexpr double kLeftMargin = 80;
constexpr double kRightMargin = 40;
constexpr double kTitleBaseline = 28;
constexpr double kMarkLabelBaseline = 56;
constexpr double kMarkTop = 62;
constexpr double kMarkBottom = 74;
constexpr double kLanesTop = 80;
constexpr double kLaneHeight = 34;
constexpr double kBarHeight = 20;
constexpr double kAxisTickLength = 6;
constexpr double kTickLabelGap = 20;
constexpr double kDateLabelGap = 37;
constexpr double kBottomMargin = 14;
constexpr double kTickSpacing = 110;
constexpr double kTitleSize = 18;
constexpr double kLabelSize = 13;
constexpr double kMarkLabelSize = 11;
// Room a row number needs: a rough glyph width, and a gap to the next one.
constexpr double kDigitWidth = 7;
constexpr double kMarkLabelGap = 4;

// For each tick, draws a grid rect from below the marks down to the lanes' bottom, a tick line
// below the axis, its label, and its date on a second row when it has one.
void AddAxis(TimelineScene& scene, const PlotArea& area) {
    const double bottom = area.LanesBottom();
    scene.lines.push_back({area.left, bottom, area.left + area.width, bottom, Ink::kAxis});
    for (const AxisTick& tick : AxisTicks(area.from, area.until, area.width, kTickSpacing)) {
        const double x = area.XOf(tick.at);
        // A rect, so that it lies under the bars drawn after it.
        scene.rects.push_back({x - 0.5, kMarkBottom, 1, bottom - kMarkBottom, Ink::kGrid});
        scene.lines.push_back({x, bottom, x, bottom + kAxisTickLength, Ink::kAxis});
        scene.texts.push_back({x, bottom + kTickLabelGap, tick.label, Ink::kText, kLabelSize,
                               SceneText::Anchor::kMiddle});
        if (!tick.date.empty())
            scene.texts.push_back({x, bottom + kDateLabelGap, tick.date, Ink::kMuted, kLabelSize,
                                   SceneText::Anchor::kMiddle});
    }
}

}  // namespace

PlotArea TimelinePlotArea(double width, DateTime from, DateTime until) {
    PlotArea area;
    area.left = kLeftMargin;
    // Margins of 80 and 40 leave 680 px of an 800 px drawing; the area is never narrower than 1
    // px.
    area.width = std::max(1.0, width - kLeftMargin - kRightMargin);
    area.lanes_top = kLanesTop;
    area.lane_height = kLaneHeight;
    area.bar_height = kBarHeight;
    area.from = from;
    // A zero-length or reversed span becomes one second long, so XOf never divides by zero.
    area.until = until > from ? until : from + kOneSecond;
    return area;
}

TimelineSketch::TimelineSketch(double width, DateTime view_from, DateTime view_until)
    : width_(width), area_(TimelinePlotArea(width, view_from, view_until)) {}

void TimelineSketch::AddBar(int relay_index, const TimelineBar& bar) {
    // Bars wholly outside the view are dropped; the rest are clipped to the area's left and right
    // edges.
    if (bar.until <= area_.from || bar.from >= area_.until) return;
    OpenBar& o = open_[static_cast<std::size_t>(relay_index)];
    const double a = std::max(area_.left, area_.XOf(bar.from));
    // A bar narrower than a pixel still shows as one.
    const double b = std::min(area_.left + area_.width, std::max(area_.XOf(bar.until), a + 1));
    // A bar starting less than a pixel after the open one's end, or overlapping it, extends it:
    // with an open bar at 100 to 150.3, one starting at 150.8 merges. Otherwise the open bar is
    // closed and the new one becomes the open bar.
    if (o.open && a - o.x1 < 1) {
        o.x1 = std::max(o.x1, b);  // the gap is narrower than a pixel
        return;
    }
    CloseBar(relay_index);
    o = {true, a, b};
}

// Pushes the open bar as a rect centred in its lane, (34 - 20) / 2 = 7 px below the lane's top,
// with a 1-based relay number. It leaves the bar marked open, so callers either replace it at once
// or work on a copy.
void TimelineSketch::CloseBar(int relay_index) {
    const OpenBar& o = open_[static_cast<std::size_t>(relay_index)];
    if (!o.open) return;
    const double y = area_.LaneTop(relay_index) + (area_.lane_height - area_.bar_height) / 2;
    bars_[static_cast<std::size_t>(relay_index)].push_back(
        {o.x0, y, o.x1 - o.x0, area_.bar_height, Ink::kBar, relay_index + 1});
}

void TimelineSketch::AddMark(const TimelineMark& mark) {
    // Marks are expected in time order: one left of the last drawn mark also fails the pixel test
    // below and is dropped.
    if (mark.at < area_.from || mark.at >= area_.until) return;
    // Rounded to a half pixel, so 123.3 is drawn at 123.5.
    const double x = std::round(area_.XOf(mark.at) * 2) / 2;
    if (x - last_mark_x_ < 1) return;  // the same pixel column
    last_mark_x_ = x;
    mark_lines_.push_back({x, kMarkTop, x, kMarkBottom, Ink::kMark});
    const std::string text = std::to_string(mark.row + 1);
    const double half = text.size() * kDigitWidth / 2;
    // A label is drawn only if its estimated width clears the previous label plus a gap and does
    // not pass the right margin: row index 11 shows "12", half-width 7.
    if (x - half >= label_free_from_ && x + half <= area_.left + area_.width + kRightMargin) {
        mark_labels_.push_back(
            {x, kMarkLabelBaseline, text, Ink::kMuted, kMarkLabelSize, SceneText::Anchor::kMiddle});
        label_free_from_ = x + half + kMarkLabelGap;
    }
}

TimelineScene TimelineSketch::Finish(const std::string& title) const {
    const PlotArea& area = area_;
    TimelineScene scene;
    scene.width = width_;
    // Room below the lanes for the tick labels and the date row.
    scene.height = area.LanesBottom() + kDateLabelGap + kBottomMargin;
    scene.rects.push_back({0, 0, width_, scene.height, Ink::kBackground});
    scene.texts.push_back({area.left, kTitleBaseline, title, Ink::kText, kTitleSize,
                           SceneText::Anchor::kStart, true});
    for (int i = 0; i < kRelayCount; ++i) {
        scene.rects.push_back({area.left, area.LaneTop(i), area.width, area.lane_height,
                               i % 2 ? Ink::kLaneAlternate : Ink::kLane});
        // The 4.5 px shift puts the text's baseline so that the label sits about the middle of its
        // lane.
        scene.texts.push_back({area.left - 10, area.LaneTop(i) + area.lane_height / 2 + 4.5,
                               "Relay " + std::to_string(i + 1), Ink::kText, kLabelSize,
                               SceneText::Anchor::kEnd});
    }
    AddAxis(scene, area);
    // The bars still open end here: a copy closes them, so that Finish may be called again.
    TimelineSketch closed = *this;
    for (int i = 0; i < kRelayCount; ++i) {
        closed.CloseBar(i);
        const auto& bars = closed.bars_[static_cast<std::size_t>(i)];
        scene.rects.insert(scene.rects.end(), bars.begin(), bars.end());
    }
    scene.lines.insert(scene.lines.end(), mark_lines_.begin(), mark_lines_.end());
    scene.texts.insert(scene.texts.end(), mark_labels_.begin(), mark_labels_.end());
    return scene;
}

// Both searches require bars and marks in time order. Each relay's bars must not overlap, so that
// their ends are ordered too.
TimelineScene LayoutTimeline(const Timeline& timeline, const std::string& title, double width,
                             DateTime view_from, DateTime view_until) {
    TimelineSketch sketch(width, view_from, view_until);
    const PlotArea& area = sketch.Area();
    for (int i = 0; i < kRelayCount; ++i) {
        const auto& bars = timeline.bars[static_cast<std::size_t>(i)];
        // The first bar that ends after the view begins; bars are in time order.
        auto it = std::lower_bound(bars.begin(), bars.end(), area.from,
                                   [](const TimelineBar& b, DateTime t) { return b.until <= t; });
        // Stops at the first bar that starts at or after the view's end.
        for (; it != bars.end() && it->from < area.until; ++it) sketch.AddBar(i, *it);
    }
    // The first mark at or after the view's start; marks are added up to, but not including, its
    // end.
    auto it = std::lower_bound(timeline.marks.begin(), timeline.marks.end(), area.from,
                               [](const TimelineMark& m, DateTime t) { return m.at < t; });
    for (; it != timeline.marks.end() && it->at < area.until; ++it) sketch.AddMark(*it);
    return sketch.Finish(title);
}

}  // namespace lexaro
