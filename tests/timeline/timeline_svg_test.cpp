// The SVG's bars against the relay changes of the dry run they draw.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "simulation/local_time_text.h"
#include "timeline/svg_writer.h"
#include "timeline/timeline_run.h"
#include "timeline/timeline_scene.h"

namespace lexaro {
namespace {

constexpr double kWidth = 1600;

struct Drawn {
    std::string svg;
    std::vector<SimulatedFiring> firings;
    PlotArea area;
};

Drawn Draw(const ProgramValues& program, const char* from, double seconds,
           const std::string& title = "program.lxp") {
    Drawn d;
    SimulationOptions options;
    options.from = *ParseLocalDateTime(from);
    options.span_seconds = seconds;
    TimelineBuilder builder(options.from, 0);
    const SimulationResult result = Simulate(program, options, [&](const SimulatedFiring& f) {
        builder.Add(f);
        d.firings.push_back(f);
    });
    const Timeline timeline = builder.Finish(result.until);
    d.svg = SceneToSvg(LayoutTimeline(timeline, title, kWidth, result.from, result.until));
    d.area = TimelinePlotArea(kWidth, result.from, result.until);
    return d;
}

// The on-periods per relay, read from the SVG: time at the left and at the right edge.
std::map<int, std::vector<TimelineBar>> BarsInSvg(const Drawn& d) {
    std::map<int, std::vector<TimelineBar>> bars;
    static const std::regex bar(
        R"re(<rect class="bar" data-relay="(\d)" x="([\d.]+)" y="[\d.]+" width="([\d.]+)")re");
    for (auto it = std::sregex_iterator(d.svg.begin(), d.svg.end(), bar);
         it != std::sregex_iterator(); ++it) {
        const double x = std::stod((*it)[2]);
        const double w = std::stod((*it)[3]);
        bars[std::stoi((*it)[1])].push_back({d.area.TimeAt(x), d.area.TimeAt(x + w)});
    }
    return bars;
}

// The on-periods per relay, straight from the firings' relay states.
std::map<int, std::vector<TimelineBar>> BarsFromFirings(const Drawn& d) {
    std::map<int, std::vector<TimelineBar>> bars;
    RelayWord state = 0;
    std::map<int, DateTime> since;
    for (const SimulatedFiring& f : d.firings) {
        for (int i = 0; i < kRelayCount; ++i) {
            const bool was = state >> i & 1, is = f.relays >> i & 1;
            if (!was && is) since[i + 1] = f.at;
            if (was && !is) bars[i + 1].push_back({since[i + 1], f.at});
        }
        state = f.relays;
    }
    for (int i = 0; i < kRelayCount; ++i)
        if (state >> i & 1) bars[i + 1].push_back({since[i + 1], d.area.until});
    return bars;
}

TEST(TimelineSvg, BarsMatchTheSimulatedChanges) {
    // The worked example: relay 1 on at 2 s, relay 2 inverted at 5 s and four more times
    // 1.5 s apart, all off at 60 s; relay 8 off at 18:00.
    const ProgramValues program{{{-2, 0, 0, 0xFFFE0001},
                                 {-5, 1.5, 4, 0xFFFF0002},
                                 {-60, 0, 0, PatternAllOff},
                                 {0.75, 0, 0, 0xFF7F0000},
                                 {-70, 0, 0, 0xFF7F0080}}};
    const Drawn d = Draw(program, "2026-12-24T17:58:30", 100, "a<b&c.lxp");
    const auto drawn = BarsInSvg(d);
    const auto expected = BarsFromFirings(d);
    ASSERT_EQ(expected.size(), 3u);  // relays 1, 2 and 8 are ever on
    const double pixel = (d.area.until - d.area.from) / d.area.width;
    for (const auto& [relay, bars] : expected) {
        SCOPED_TRACE("relay " + std::to_string(relay));
        ASSERT_EQ(drawn.count(relay), 1u);
        ASSERT_EQ(drawn.at(relay).size(), bars.size());
        for (std::size_t i = 0; i < bars.size(); ++i) {
            EXPECT_NEAR(drawn.at(relay)[i].from, bars[i].from, pixel / 2);
            EXPECT_NEAR(drawn.at(relay)[i].until, bars[i].until, pixel / 2);
        }
    }
    EXPECT_EQ(expected.at(2).size(), 3u);
    // Every firing has its mark; the title is text, escaped.
    std::size_t marks = 0;
    for (std::size_t at = 0; (at = d.svg.find("class=\"mark\"", at)) != std::string::npos; ++at)
        ++marks;
    EXPECT_EQ(marks, d.firings.size());
    EXPECT_NE(d.svg.find(">a&lt;b&amp;c.lxp</text>"), std::string::npos);
}

TEST(TimelineSvg, BarsAndGapsNarrowerThanAPixelMerge) {
    // Relay 1 on for 30 s, off for 30 s, all day: 1440 bars in 1480 pixels. Relay 2 on
    // for a second at noon only, far narrower than a pixel, still shows.
    const ProgramValues program{
        {{0, 30, 0, 0xFFFF0001}, {0.5, 0, 0, 0xFFFD0002}, {0.5000115740740741, 0, 0, 0xFFFD0000}}};
    const Drawn d = Draw(program, "2026-12-24T00:00", 86400);
    const auto drawn = BarsInSvg(d);
    const double pixel = (d.area.until - d.area.from) / d.area.width;
    // One block from the first switch-on to the last switch-off, half a minute before the end.
    ASSERT_EQ(drawn.at(1).size(), 1u);
    EXPECT_NEAR(drawn.at(1)[0].from, d.area.from, pixel / 100);
    // (Its last bar, half a pixel wide, is drawn one pixel wide.)
    EXPECT_NEAR(drawn.at(1)[0].until, d.area.until - 30.0 / 86400, pixel);
    ASSERT_EQ(drawn.at(2).size(), 1u);
    EXPECT_NEAR(drawn.at(2)[0].from, *ParseLocalDateTime("2026-12-24T12:00"), pixel / 100);
    EXPECT_NEAR(drawn.at(2)[0].until - drawn.at(2)[0].from, pixel, pixel / 100);
    std::size_t marks = 0;
    for (std::size_t at = 0; (at = d.svg.find("class=\"mark\"", at)) != std::string::npos; ++at)
        ++marks;
    EXPECT_LE(marks, static_cast<std::size_t>(d.area.width) + 1);
    EXPECT_GT(marks, 700u);
}

TEST(TimelineSvg, APictureDrawnAsTheRunGoesIsTheOneDrawnFromTheWholeTimeline) {
    struct Case {
        const char* name;
        ProgramValues program;
        std::optional<double> span;
    };
    const double at_nine = 0.375;
    const std::vector<Case> cases = {
        // Goes on past the span, firings far denser than the pixels.
        {"every 10 ms", {{{0, 0.01, 0, PatternToggleAll}}}, 3600.0},
        // Ends by itself well before the span is over, relays left on.
        {"ends", {{{-1, 0.5, 20, 0xFFFF0001}, {-3, 0, 0, 0xFFFE0002}}}, 3600.0},
        // Ends by itself, no span given.
        {"no span", {{{0, 1, 2, 0xFFFE0001}, {-0.5, 1, 2, 0xFFFE0000}}}, std::nullopt},
        // A daily time of day over a week, and a loop.
        {"daily", {{{at_nine, 0, 0, PatternAllOn}, {-7200, 0, 0, PatternAllOff}}}, 7 * 86400.0},
        {"loop", {{{-1, 0, 0, PatternToggleAll}, {-2.5, 0, 0, 0xFFFE0001}}, true}, 60.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulationOptions options;
        options.from = *ParseLocalDateTime("2026-12-24T08:59:30");
        options.span_seconds = c.span;
        const TimelineRun run = DryRunTimeline(c.program, options);
        const TimelinePicture picture = DryRunPicture(c.program, options, "p.lxp", 900);
        EXPECT_EQ(picture.result.firings, run.result.firings);
        EXPECT_EQ(picture.until, run.timeline.until);
        const std::string title = TimelineTitle("p.lxp", run.result.from, run.timeline.until);
        EXPECT_EQ(SceneToSvg(picture.scene),
                  SceneToSvg(LayoutTimeline(run.timeline, title, 900, run.result.from,
                                            run.timeline.until)));
    }
}

}  // namespace
}  // namespace lexaro
