// Start-up of the window to its first paint, and its resident memory then, beside a bare Qt
// window that shows one label, measured in the same run. Each start is a fresh process (this
// program with --child), so loading the libraries counts as it does for a user; the two kinds
// take turns.
// Usage: bench_window_startup [--runs N] (default 10). Run under xvfb-run -a.
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/window_bench_setup.h"
#include "ui/MainForm.h"

using SteadyClock = std::chrono::steady_clock;

namespace {

long ResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// Reports the first paint of the watched window: "RSS_KB" on stdout, then ends the process at
// once (shutdown is not part of start-up).
class FirstPaint : public QObject {
  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, [] {
                std::printf("%ld\n", ResidentKilobytes());
                std::fflush(stdout);
                std::_Exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    bool seen_ = false;
};

int Child(int argc, char* argv[], bool bare) {
    QApplication app(argc, argv);
    FirstPaint first_paint;
    std::unique_ptr<QWidget> window;
    if (bare) {
        window = std::make_unique<QLabel>("Zenbor - Lexaro");
    } else {
        window = std::make_unique<lexaro::TMainForm>();
    }
    window->installEventFilter(&first_paint);
    window->show();
    return app.exec();
}

struct Start {
    double ms;
    long rss_kb;
};

Start Spawn(const char* self, const char* kind) {
    int out[2];
    if (pipe(out) != 0) std::exit(1);
    const auto t0 = SteadyClock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execl(self, self, "--child", kind, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    char buffer[64] = {};
    const ssize_t n = read(out[0], buffer, sizeof buffer - 1);
    const double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count();
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (n <= 0) {
        std::fprintf(stderr, "the %s start reported nothing\n", kind);
        std::exit(1);
    }
    return {ms, std::strtol(buffer, nullptr, 10)};
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
        return Child(argc, argv, std::strcmp(argv[2], "bare") == 0);
    }
    int runs = 10;
    if (argc >= 3 && std::strcmp(argv[1], "--runs") == 0) runs = std::max(1, std::atoi(argv[2]));
    lexaro::bench::WindowBenchSetup setup;
    std::vector<double> bare_ms, window_ms, bare_rss, window_rss;
    for (int i = 0; i < runs; ++i) {
        const Start bare = Spawn("/proc/self/exe", "bare");
        const Start window = Spawn("/proc/self/exe", "window");
        bare_ms.push_back(bare.ms);
        window_ms.push_back(window.ms);
        bare_rss.push_back(static_cast<double>(bare.rss_kb));
        window_rss.push_back(static_cast<double>(window.rss_kb));
    }
    const double bare_t = Median(bare_ms), window_t = Median(window_ms);
    const double bare_m = Median(bare_rss) / 1024.0, window_m = Median(window_rss) / 1024.0;
    std::printf("start-up to the first paint, median of %d starts each:\n", runs);
    std::printf("  bare Qt window, one label   %8.1f ms   resident %7.1f MB\n", bare_t, bare_m);
    std::printf("  lexaro main window          %8.1f ms   resident %7.1f MB\n", window_t, window_m);
    std::printf("  window / bare               %8.2fx      resident %+7.1f MB\n", window_t / bare_t,
                window_m - bare_m);
    return 0;
}
