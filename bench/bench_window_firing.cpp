// A 1 kHz program (1000 entries 1 ms apart, looping) run twice in the same benchmark: headless
// (the program and the relay output with no views, as lexaro-cli runs it) and in the window
// shown on the display. Prints the lateness of OnStep (p50, p99, max) for both, and the UI
// thread's CPU time per second of the window's run.
// Usage: bench_window_firing [--seconds S] (default 5). Run under xvfb-run -a.
#include <time.h>

#include <QApplication>
#include <QCheckBox>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/lateness_stats.h"
#include "bench/window_bench_setup.h"
#include "output/relay_output.h"
#include "output/relay_views.h"
#include "output/usb_board.h"
#include "scheduling/tTProg.h"
#include "ui/MainForm.h"
#include "ui/ProgramGrid.h"

using namespace lexaro;

namespace {

constexpr int kEntries = 1000;
constexpr double kStepSeconds = 0.001;

using bench::Stats;
using bench::Summarise;

void PrintStats(const char* name, const Stats& s, size_t firings) {
    std::printf("  %-26s p50 %7.1f us   p99 %8.1f us   max %8.1f us   (%zu firings)\n", name, s.p50,
                s.p99, s.max, firings);
}

// Entry k at offset (k + 1) ms, inverting relay k mod 8, so every firing changes the relays
// and the status strip.
void FillProgram(TlxProgram& program) {
    for (int k = 0; k < kEntries; ++k) {
        ProgramEntry& e = program.Append();
        e.Start = -(k + 1) * kStepSeconds;
        e.Pattern = PatternKeepAll | (1u << (k % kRelayCount));
    }
    program.SetLoop(true);
}

// OnStep's lateness against the fired row's due time in the current pass, then the window's
// or the runner's own step: the pattern applied to the relays.
class LatenessProbe {
  public:
    explicit LatenessProbe(TlxProgram& program) : program_(program) { lateness_.reserve(200000); }
    void Step(PatternWord word, RelayOutput& output) {
        const DateTime now = program_.Clock().Now();
        const DateTime due =
            program_.RunStart() + (program_.CurrentIndex() + 1) * kStepSeconds * kOneSecond;
        lateness_.push_back((now - due) * 86400e6);
        output.ApplyToRelays(word);
    }
    const std::vector<double>& Lateness() const { return lateness_; }

  private:
    TlxProgram& program_;
    std::vector<double> lateness_;
};

std::vector<double> Headless(double seconds) {
    UsbBoard board;
    NoRelayViews views;
    RelayOutput output(board, views);
    output.SetPort(kPortUsb);
    output.ConnectPort();
    TlxProgram program;
    FillProgram(program);
    LatenessProbe probe(program);
    program.SetOnStep([&](PatternWord word) { probe.Step(word, output); });
    program.StartRun();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    program.StopRun();
    return probe.Lateness();
}

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct WindowRun {
    std::vector<double> lateness;
    double ui_cpu_per_second;
};

WindowRun InTheWindow(double seconds) {
    TMainForm form;
    TlxProgram& program = form.Program();
    FillProgram(program);
    form.Grid().ShowLoadedProject();
    LatenessProbe probe(program);
    // The window's own step (the relay output), measured on the way.
    program.SetOnStep([&](PatternWord word) { probe.Step(word, form.Output()); });
    // Start takes the Loop flag from the check box.
    form.findChild<QCheckBox*>("CheckBox1")->setChecked(true);
    form.show();
    QApplication::processEvents();
    const double cpu0 = ThreadCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    form.bStartClick();
    QTimer::singleShot(static_cast<int>(seconds * 1000), [&] { QApplication::quit(); });
    QApplication::exec();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = ThreadCpuSeconds() - cpu0;
    form.bStopClick();
    return {probe.Lateness(), cpu / wall};
}

}  // namespace

int main(int argc, char* argv[]) {
    double seconds = 5;
    if (argc >= 3 && std::strcmp(argv[1], "--seconds") == 0) seconds = std::atof(argv[2]);
    bench::WindowBenchSetup setup;
    QApplication app(argc, argv);
    std::printf("1 kHz looping program, %.0f s each, OnStep lateness:\n", seconds);
    const std::vector<double> headless = Headless(seconds);
    const WindowRun window = InTheWindow(seconds);
    const Stats h = Summarise(headless), w = Summarise(window.lateness);
    PrintStats("headless (no views)", h, headless.size());
    PrintStats("window shown", w, window.lateness.size());
    std::printf("  p50 window - headless      %+7.1f us\n", w.p50 - h.p50);
    std::printf("UI thread CPU while the window runs it: %.1f%% of one core\n",
                100.0 * window.ui_cpu_per_second);
    return 0;
}
