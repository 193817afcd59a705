#pragma once

#include <array>
#include <string>
#include <vector>

#include "timeline/timeline.h"

namespace lexaro {

// What a shape is, which decides its colour in every renderer (InkColor).
enum class Ink {
    kBackground,
    kLane,
    kLaneAlternate,
    kBar,
    kGrid,
    kAxis,
    kMark,
    kText,
    kMuted,
    kNow,  // the moving "now" of a run under way, on screen only
};

struct SceneRect {
    double x, y, w, h;
    Ink ink;
    int relay = 0;  // 1..8 for the bars of a relay
};

struct SceneLine {
    double x1, y1, x2, y2;
    Ink ink;
};

struct SceneText {
    enum class Anchor { kStart, kMiddle, kEnd };
    double x, y;  // y is the baseline
    std::string text;
    Ink ink;
    double size;  // pixels
    Anchor anchor = Anchor::kStart;
    bool bold = false;
};

// A drawing of a timeline in plain shapes, for the SVG writer and for a painter on screen:
// the rects first, in order, then the lines, then the texts.
struct TimelineScene {
    double width = 0;
    double height = 0;
    std::vector<SceneRect> rects;
    std::vector<SceneLine> lines;
    std::vector<SceneText> texts;
};

// Where the lanes lie in a drawing of a given width, and the time at each x.
struct PlotArea {
    double left = 0;
    double width = 0;
    double lanes_top = 0;
    double lane_height = 0;
    double bar_height = 0;
    DateTime from = 0;
    DateTime until = 0;

    double XOf(DateTime t) const { return left + (t - from) / (until - from) * width; }
    DateTime TimeAt(double x) const { return from + (x - left) / width * (until - from); }
    double LaneTop(int relay_index) const { return lanes_top + relay_index * lane_height; }
    double LanesBottom() const { return LaneTop(kRelayCount); }
};

PlotArea TimelinePlotArea(double width, DateTime from, DateTime until);

// Lays out a timeline's bars and marks as they come, each relay's bars and the marks in time
// order, over a drawing of the given width from view_from to view_until. Bars and gaps
// narrower than a pixel are merged and marks in one pixel column drawn once as they arrive, so
// what it keeps does not grow with the number of firings.
class TimelineSketch {
  public:
    TimelineSketch(double width, DateTime view_from, DateTime view_until);

    void AddBar(int relay_index, const TimelineBar& bar);
    void AddMark(const TimelineMark& mark);
    // The whole drawing: the title, the lanes, the time axis, then the bars and marks.
    TimelineScene Finish(const std::string& title) const;

    const PlotArea& Area() const { return area_; }

  private:
    // A relay's bar still growing: the next one may start less than a pixel after it ends.
    struct OpenBar {
        bool open = false;
        double x0 = 0;
        double x1 = 0;
    };

    void CloseBar(int relay_index);

    double width_;
    PlotArea area_;
    std::array<OpenBar, kRelayCount> open_{};
    std::array<std::vector<SceneRect>, kRelayCount> bars_;
    std::vector<SceneLine> mark_lines_;
    std::vector<SceneText> mark_labels_;
    double last_mark_x_ = -1e9;
    double label_free_from_ = -1e9;
};

// Lays out the part of the timeline between view_from and view_until over a drawing of the
// given width: the title, a lane per relay with its on-periods as bars, the firings as marks
// with their row numbers where there is room, and the time axis. Bars and gaps narrower than a
// pixel are merged and marks in one pixel column drawn once, so the drawing stays small
// however many firings the span holds.
TimelineScene LayoutTimeline(const Timeline& timeline, const std::string& title, double width,
                             DateTime view_from, DateTime view_until);

// "#rrggbb"
constexpr const char* InkColor(Ink ink) {
    switch (ink) {
        case Ink::kBackground:
            return "#ffffff";
        case Ink::kLane:
            return "#f4f6f8";
        case Ink::kLaneAlternate:
            return "#e9edf1";
        case Ink::kBar:
            return "#2f7d32";
        case Ink::kGrid:
            return "#c9d0d8";
        case Ink::kAxis:
            return "#444b53";
        case Ink::kMark:
            return "#c0392b";
        case Ink::kText:
            return "#1d2329";
        case Ink::kMuted:
            return "#5f6b77";
        case Ink::kNow:
            return "#1565c0";
    }
    return "#000000";
}

}  // namespace lexaro
