// Program grid figures, each beside a baseline measured in the same run:
//   open    from a loaded program to the grid painted: 100,000 entries beside 10
//   add     one AddEntry with its sort: 100,000 entries beside 10
//   paint   one scrolled page painted, for 10, 100,000 and 1,000,000 entries
//   memory  resident memory of a 100,000-entry program shown in the grid, above the empty grid
//   million a 1,000,000-entry program: opening, then scrolling to 200 places; the longest stall
//   typing  firing lateness of a 1 kHz run while digit keys and Up/Down shifts are typed into
//           the grid, beside the same run without typing
// Usage: bench_grid [memory|open|add|paint|million|typing]... (default: all, in this order)
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "scheduling/tTProg.h"
#include "ui/ProgramGrid.h"
#include "ui/artwork.h"

using namespace lexaro;
using SteadyClock = std::chrono::steady_clock;

namespace {

double MsSince(SteadyClock::time_point t) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - t).count();
}

double ResidentMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

class NewGroup : public ProgramGridHost {
  public:
    TimeParts NewStart() const override { return {0, 0, 1, 500}; }
    PatternWord NewPattern() const override { return PatternKeepAll; }
    void WithKeyboardOff(const std::function<void()>& dialog) override { dialog(); }
};

// Counts the grid's paint events, so a figure is known to include the painting.
class PaintCounter : public QObject {
  public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// The grid in its scroll box, as the window holds it: 441 x 286, the grid 420 wide.
struct GridView {
    PaintCounter counter;
    TlxProgram program;
    NewGroup group;
    QScrollArea box;
    TProgramGrid* grid = new TProgramGrid;
    ImageList lamps = GridLamps();
    ImageList clock = ClockGlyphs();

    GridView() {
        grid->SetProgram(&program);
        grid->SetHost(&group);
        grid->SetImageLists(&lamps, &clock);
        grid->SetColumnWidth(3, 128);
        box.resize(441, 286);
        box.setWidget(grid);
        grid->installEventFilter(&counter);
        box.show();
        // Nothing paints until the platform has exposed the window.
        const auto start = SteadyClock::now();
        while (!(box.windowHandle() && box.windowHandle()->isExposed()) && MsSince(start) < 5000) {
            QApplication::processEvents();
        }
    }
    // Entries as a loaded project leaves them: starts of every kind, sorted.
    void Fill(int entries) {
        std::mt19937 random(7);
        std::uniform_real_distribution<double> offset(0, 20000);
        for (int i = 0; i < entries; ++i) {
            ProgramEntry& e = program.Append();
            const int kind = i % 10;
            e.Start = kind == 8 ? 0.25 + i % 1000 * 1e-4 : kind == 9 ? 45444.25 : -offset(random);
            e.Interval = i % 3 == 0 ? 90.0 : 0.0;
            e.Iterations = i % 5;
            e.Pattern = static_cast<PatternWord>(random());
        }
        program.Sort();
    }
    void Paint() { grid->repaint(grid->visibleRegion()); }
    void ScrollTo(double fraction) {
        QScrollBar* bar = box.verticalScrollBar();
        bar->setValue(static_cast<int>(fraction * bar->maximum()));
    }
};

// The median of several runs of a step, each on a fresh view of the given size.
template <class Prepare, class Step>
double MedianMs(int runs, Prepare prepare, Step step) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        GridView view;
        prepare(view);
        const auto t = SteadyClock::now();
        step(view);
        ms.push_back(MsSince(t));
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

void Open() {
    const auto open = [](GridView& v) {
        v.grid->ShowLoadedProject();
        v.Paint();
    };
    const double small = MedianMs(
        5, [](GridView& v) { v.Fill(10); }, open);
    const double large = MedianMs(
        5, [](GridView& v) { v.Fill(100000); }, open);
    std::printf(
        "open: ShowLoadedProject + paint   10 entries %7.2f ms   100,000 entries %7.2f ms"
        "   difference %7.2f ms (target < 100 ms: %s)\n",
        small, large, large - small, large - small < 100 ? "met" : "MISSED");
}

void Add() {
    const auto prepare = [](int n) {
        return [n](GridView& v) {
            v.Fill(n);
            v.grid->ShowLoadedProject();
            v.Paint();
        };
    };
    const auto add = [](GridView& v) {
        v.grid->AddEntry();
        v.Paint();
    };
    const double small = MedianMs(5, prepare(10), add);
    const double large = MedianMs(5, prepare(100000), add);
    std::printf(
        "add: AddEntry + sort + paint      10 entries %7.2f ms   100,000 entries %7.2f ms"
        "   difference %7.2f ms (target < 100 ms: %s)\n",
        small, large, large - small, large - small < 100 ? "met" : "MISSED");
}

void Paint() {
    std::printf("paint: one scrolled page (median of 50 pages, max)\n");
    for (int n : {10, 100000, 1000000}) {
        GridView view;
        view.Fill(n);
        view.grid->ShowLoadedProject();
        view.Paint();
        std::vector<double> ms;
        std::mt19937 random(3);
        const int painted_before = view.counter.paints;
        for (int i = 0; i < 50; ++i) {
            view.ScrollTo(std::uniform_real_distribution<double>(0, 1)(random));
            const auto t = SteadyClock::now();
            view.Paint();
            ms.push_back(MsSince(t));
        }
        std::sort(ms.begin(), ms.end());
        std::printf(
            "  %9d entries   median %6.3f ms   max %6.3f ms   (%d pages painted) (target: "
            "median < 16 ms: %s)\n",
            n, ms[ms.size() / 2], ms.back(), view.counter.paints - painted_before,
            ms[ms.size() / 2] < 16 ? "met" : "MISSED");
    }
}

void Memory() {
    GridView view;
    view.grid->ShowLoadedProject();
    view.Paint();
    const double empty = ResidentMb();
    view.Fill(100000);
    view.grid->ShowLoadedProject();
    view.Paint();
    const double full = ResidentMb();
    std::printf(
        "memory: resident, empty grid %6.1f MB   100,000 entries %6.1f MB   above the "
        "empty grid %6.1f MB (target < 100 MB: %s)\n",
        empty, full, full - empty, full - empty < 100 ? "met" : "MISSED");
}

void Million() {
    GridView view;
    view.Fill(1000000);
    auto t = SteadyClock::now();
    view.grid->ShowLoadedProject();
    view.Paint();
    const double open = MsSince(t);
    double longest = 0;
    std::mt19937 random(11);
    for (int i = 0; i < 200; ++i) {
        t = SteadyClock::now();
        view.ScrollTo(std::uniform_real_distribution<double>(0, 1)(random));
        QApplication::processEvents();
        view.Paint();
        longest = std::max(longest, MsSince(t));
    }
    t = SteadyClock::now();
    view.grid->AddEntry();
    view.Paint();
    const double add = MsSince(t);
    std::printf(
        "million: 1,000,000 entries   open + paint %7.1f ms   longest of 200 scrolls "
        "%6.2f ms   AddEntry %7.1f ms (target: no stall over 1 s: %s)\n",
        open, longest, add, std::max({open, longest, add}) < 1000 ? "met" : "MISSED");
}

// A 1 kHz run: entry i due at (i + 1) ms; the k-th firing is due at RunStart + (k + 1) ms (a
// start edited during the run takes effect only at the next pass, so the order holds).
std::vector<double> RunLateness(int entries, bool typing) {
    GridView view;
    for (int i = 0; i < entries; ++i) view.program.Append().Start = -(i + 1) * 0.001;
    view.grid->ShowLoadedProject();
    std::vector<double> lateness;
    lateness.reserve(static_cast<size_t>(entries));
    std::atomic<bool> finished{false};
    std::atomic<bool> repaint{false};
    view.program.SetOnStep([&](PatternWord) {
        const DateTime now = SystemLocalClock().Now();
        const auto k = static_cast<double>(lateness.size());
        lateness.push_back((now - view.program.RunStart()) * 86400e6 - (k + 1) * 1000);
        repaint = true;
    });
    view.program.SetOnFinished([&](TlxProgram&) { finished = true; });
    view.program.StartRun();
    const Qt::Key keys[] = {Qt::Key_1, Qt::Key_5, Qt::Key_9, Qt::Key_Up, Qt::Key_Down};
    for (int i = 0; !finished; ++i) {
        if (typing) {
            const Qt::Key key = keys[i % 5];
            const bool shift = key == Qt::Key_Up || key == Qt::Key_Down;
            const QString text = shift ? QString() : QString(QChar('0' + (key - Qt::Key_0)));
            QKeyEvent press(QEvent::KeyPress, key, shift ? Qt::ControlModifier : Qt::NoModifier,
                            text);
            QApplication::sendEvent(view.grid, &press);
        }
        // The window repaints the grid at most once a frame while a program fires.
        if (repaint.exchange(false)) view.Paint();
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(typing ? 5 : 16));
    }
    return lateness;
}

void Typing() {
    constexpr int kEntries = 1000, kTurns = 4;
    std::vector<double> quiet, typed;
    for (int turn = 0; turn < kTurns; ++turn) {
        for (double us : RunLateness(kEntries, false)) quiet.push_back(us);
        for (double us : RunLateness(kEntries, true)) typed.push_back(us);
    }
    const auto p50 = [](std::vector<double> us) {
        std::sort(us.begin(), us.end());
        return us[us.size() / 2];
    };
    const auto p99 = [](std::vector<double> us) {
        std::sort(us.begin(), us.end());
        return us[us.size() * 99 / 100];
    };
    std::printf(
        "typing: 1 kHz run, %d firings each   without typing p50 %7.1f us p99 %8.1f us"
        "   typing p50 %7.1f us p99 %8.1f us   p50 difference %6.1f us (target <= 20 "
        "us: %s)\n",
        kEntries * kTurns, p50(quiet), p99(quiet), p50(typed), p99(typed), p50(typed) - p50(quiet),
        p50(typed) - p50(quiet) <= 20 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<std::string> parts(argv + 1, argv + argc);
    // Memory first, before other parts have grown the heap.
    if (parts.empty()) parts = {"memory", "open", "add", "paint", "million", "typing"};
    for (const std::string& part : parts) {
        if (part == "open")
            Open();
        else if (part == "add")
            Add();
        else if (part == "paint")
            Paint();
        else if (part == "memory")
            Memory();
        else if (part == "million")
            Million();
        else if (part == "typing")
            Typing();
        else {
            std::fprintf(stderr, "unknown part %s\n", part.c_str());
            return 2;
        }
    }
    return 0;
}
