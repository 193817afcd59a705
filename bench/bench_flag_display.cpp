// The cost of one repaint of a relay pattern strip (the status strip, 24-pixel lamps, and a
// grid row's strip, 16-pixel pictures), beside the cheapest repaint Qt does for a widget of the
// same size (a plain widget filling its background). A running program repaints the status
// strip at most once per frame, so these figures times the frame rate are its share of the UI
// thread.
//
//   bench_flag_display [REPAINTS]     (runs on the offscreen platform unless QT_QPA_PLATFORM is
//   set)

#include <time.h>

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "ui/FlagDisplay.h"
#include "ui/artwork.h"

namespace {

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Median over five rounds of the CPU microseconds per call of repaint.
double MicrosecondsPerRepaint(int repaints, const std::function<void(int)>& repaint) {
    std::vector<double> rounds;
    for (int round = 0; round < 5; ++round) {
        const double start = ThreadCpuSeconds();
        for (int i = 0; i < repaints; ++i) repaint(i);
        rounds.push_back((ThreadCpuSeconds() - start) * 1e6 / repaints);
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int repaints = argc > 1 ? std::atoi(argv[1]) : 5000;

    QWidget window;
    window.resize(400, 100);
    auto* status = new lexaro::TFlagDisplay(&window);
    const lexaro::ImageList status_lamps = lexaro::StatusLamps();
    status->SetMultiState(false);
    status->SetImageList(&status_lamps);
    auto* row = new lexaro::TFlagDisplay(&window);
    const lexaro::ImageList grid_lamps = lexaro::GridLamps();
    row->SetImageList(&grid_lamps);
    row->move(0, 30);
    auto* plain = new QWidget(&window);
    plain->setAutoFillBackground(true);
    plain->setGeometry(0, 60, status->width(), status->height());
    window.show();
    QApplication::processEvents();

    const double baseline = MicrosecondsPerRepaint(repaints, [&](int) { plain->repaint(); });
    const double status_us = MicrosecondsPerRepaint(repaints, [&](int i) {
        status->SetState(static_cast<std::uint32_t>(i) & 0xFF);
        status->repaint();
    });
    const double row_us = MicrosecondsPerRepaint(repaints, [&](int i) {
        row->SetState(0x00AA0055u ^ (static_cast<std::uint32_t>(i) & 0xFF));
        row->repaint();
    });
    std::printf("repaint, CPU per call (median of 5 rounds of %d):\n", repaints);
    std::printf("  plain widget %dx%d (baseline)   %7.1f us\n", plain->width(), plain->height(),
                baseline);
    std::printf("  status strip 192x24, two-state  %7.1f us\n", status_us);
    std::printf("  grid row strip 128x16           %7.1f us\n", row_us);
    std::printf("  status strip at 60 repaints/s   %7.3f %% of one core\n", status_us * 60 / 1e4);
    return 0;
}
