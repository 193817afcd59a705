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

void AddBars(TimelineScene& scene, const PlotArea& area, const std::vector<TimelineBar>& bars,
             int relay_index) {
    // The first bar that ends after the view begins; bars are in time order.
    auto it = std::lower_bound(bars.begin(), bars.end(), area.from,
                               [](const TimelineBar& b, DateTime t) { return b.until <= t; });
    const double y = area.LaneTop(relay_index) + (area.lane_height - area.bar_height) / 2;
    const double right = area.left + area.width;
    bool open = false;
    double x0 = 0, x1 = 0;
    for (; it != bars.end() && it->from < area.until; ++it) {
        const double a = std::max(area.left, area.XOf(it->from));
        // A bar narrower than a pixel still shows as one.
        const double b = std::min(right, std::max(area.XOf(it->until), a + 1));
        if (open && a - x1 < 1) {
            x1 = std::max(x1, b);  // the gap is narrower than a pixel
            continue;
        }
        if (open)
            scene.rects.push_back({x0, y, x1 - x0, area.bar_height, Ink::kBar, relay_index + 1});
        open = true;
        x0 = a;
        x1 = b;
    }
    if (open) scene.rects.push_back({x0, y, x1 - x0, area.bar_height, Ink::kBar, relay_index + 1});
}

void AddMarks(TimelineScene& scene, const PlotArea& area, const std::vector<TimelineMark>& marks) {
    auto it = std::lower_bound(marks.begin(), marks.end(), area.from,
                               [](const TimelineMark& m, DateTime t) { return m.at < t; });
    double last_x = -1e9;
    double label_free_from = -1e9;
    for (; it != marks.end() && it->at < area.until; ++it) {
        const double x = std::round(area.XOf(it->at) * 2) / 2;
        if (x - last_x < 1) continue;  // the same pixel column
        last_x = x;
        scene.lines.push_back({x, kMarkTop, x, kMarkBottom, Ink::kMark});
        const std::string text = std::to_string(it->row + 1);
        const double half = text.size() * kDigitWidth / 2;
        if (x - half >= label_free_from && x + half <= area.left + area.width + kRightMargin) {
            scene.texts.push_back({x, kMarkLabelBaseline, text, Ink::kMuted, kMarkLabelSize,
                                   SceneText::Anchor::kMiddle});
            label_free_from = x + half + kMarkLabelGap;
        }
    }
}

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
    area.width = std::max(1.0, width - kLeftMargin - kRightMargin);
    area.lanes_top = kLanesTop;
    area.lane_height = kLaneHeight;
    area.bar_height = kBarHeight;
    area.from = from;
    area.until = until > from ? until : from + kOneSecond;
    return area;
}

TimelineScene LayoutTimeline(const Timeline& timeline, const std::string& title, double width,
                             DateTime view_from, DateTime view_until) {
    const PlotArea area = TimelinePlotArea(width, view_from, view_until);
    TimelineScene scene;
    scene.width = width;
    scene.height = area.LanesBottom() + kDateLabelGap + kBottomMargin;
    scene.rects.push_back({0, 0, width, scene.height, Ink::kBackground});
    scene.texts.push_back({area.left, kTitleBaseline, title, Ink::kText, kTitleSize,
                           SceneText::Anchor::kStart, true});
    for (int i = 0; i < kRelayCount; ++i) {
        scene.rects.push_back({area.left, area.LaneTop(i), area.width, area.lane_height,
                               i % 2 ? Ink::kLaneAlternate : Ink::kLane});
        scene.texts.push_back({area.left - 10, area.LaneTop(i) + area.lane_height / 2 + 4.5,
                               "Relay " + std::to_string(i + 1), Ink::kText, kLabelSize,
                               SceneText::Anchor::kEnd});
    }
    AddAxis(scene, area);
    for (int i = 0; i < kRelayCount; ++i) AddBars(scene, area, timeline.bars[i], i);
    AddMarks(scene, area, timeline.marks);
    return scene;
}

}  // namespace lexaro
