// The Timeline view's redraw, beside a baseline measured in the same run: filling an image of
// the same size, the least any redraw costs. The picture holds 100,000 firings (a chaser over
// the eight relays, one firing a second) and is drawn into a 1000 x 410 image through the
// view's own paint path: the whole span (every firing merged into pixel columns), a tenth of
// it and a thousandth of it.
// Usage: bench_timeline_view (runs on the offscreen platform unless QT_QPA_PLATFORM says
// otherwise)
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "timeline/timeline.h"
#include "ui/TimelineCanvas.h"

using namespace lexaro;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr int kFirings = 100000;
constexpr int kRuns = 21;
constexpr int kWidth = 1000;
constexpr int kHeight = 410;

// Relay n on from firing n to firing n + 1, round and round.
Timeline ChaserTimeline() {
    const DateTime from = 46000;  // 9 December 2025
    TimelineBuilder builder(from, 0);
    for (int i = 0; i < kFirings; ++i) {
        const auto relays = static_cast<RelayWord>(1u << (i % kRelayCount));
        builder.Add({from + (i + 1) * kOneSecond, i + 1.0, i % kRelayCount, 0, relays});
    }
    return builder.Finish(from + (kFirings + 1) * kOneSecond);
}

template <class Step>
double MedianMs(Step step) {
    std::vector<double> ms;
    for (int i = 0; i < kRuns; ++i) {
        const auto t = SteadyClock::now();
        step();
        ms.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - t).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    TimelineCanvas canvas;
    canvas.resize(kWidth, kHeight);
    canvas.SetTimeline(ChaserTimeline(), "chaser.lxp");
    QImage image(kWidth, kHeight, QImage::Format_RGB32);

    const double fill = MedianMs([&] {
        QPainter painter(&image);
        painter.fillRect(image.rect(), Qt::white);
    });
    std::printf("baseline: filling a %d x %d image: %.3f ms\n", kWidth, kHeight, fill);
    const DateTime from = canvas.CurrentTimeline().from;
    const double length = canvas.CurrentTimeline().until - from;
    const struct {
        const char* name;
        double part;
    } views[] = {{"whole span", 1}, {"a tenth", 0.1}, {"a thousandth", 0.001}};
    for (const auto& view : views) {
        // In the middle of the span, where bars and marks lie on both sides of the view.
        const DateTime view_from = from + (1 - view.part) / 2 * length;
        canvas.SetView(view_from, view_from + view.part * length);
        const double ms = MedianMs([&] { canvas.render(&image); });
        std::printf("redraw of %d firings, %s on view: %.3f ms (%.1fx the baseline)\n", kFirings,
                    view.name, ms, ms / fill);
    }
    return 0;
}
