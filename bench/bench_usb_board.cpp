// The way of one relay change to the USB board: from RelayOutput::ApplyToRelays to the report in
// the device node, on a fake hidraw tree whose node is a regular file. Beside it, in the same run,
// a bare write() of the same report bytes to a file in the same folder. Then a board whose writes
// the kernel holds (its node a FIFO nobody reads, full): how long a write keeps its caller, beside
// the 100 + 500 ms of waits that bound it.
//
//   bench_usb_board [iterations]      (default 20000)

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/fake_board_tree.h"
#include "output/relay_output.h"
#include "output/relay_views.h"
#include "output/usb_board.h"

namespace fs = std::filesystem;
using lexaro::UsbBoard;
using Clock = std::chrono::steady_clock;

namespace {

double Micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

struct Figures {
    double median;
    double p99;
};

Figures Summarise(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) {
        return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * samples.size()))];
    };
    return {at(0.5), at(0.99)};
}

// The node made a FIFO that nobody reads, filled up: a write to it stays in the kernel, as a
// hidraw write waits for a board that does not answer. Times WriteRelays on it.
std::vector<double> TimeHeldWrites(const lexaro::bench::FakeBoardTree& tree) {
    fs::remove(tree.Node());
    if (mkfifo(tree.Node().c_str(), 0600) != 0) return {};
    UsbBoard board;
    board.SetBeep([] {});
    board.ConnectBoard();
    const int fill = open(tree.Node().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (!board.Connected() || fill < 0) return {};
    while (write(fill, "x", 1) == 1) {
    }
    std::vector<double> ms;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        board.WriteRelays(static_cast<std::uint8_t>(i));
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    close(fill);
    // The held write stays with its thread; the process ends it.
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const int iterations = argc > 1 ? std::max(100, std::atoi(argv[1])) : 20000;
    const lexaro::bench::FakeBoardTree tree;
    UsbBoard board;
    lexaro::NoRelayViews views;
    lexaro::RelayOutput output(board, views);
    output.SetPort(lexaro::kPortUsb);
    output.ConnectPort();
    if (!board.Connected()) {
        std::fprintf(stderr, "bench_usb_board: the fake board was not found\n");
        return 1;
    }
    const int bare = open((tree.root + "/dev/bare").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (bare < 0) return 1;

    std::vector<double> board_us, bare_us;
    board_us.reserve(iterations);
    bare_us.reserve(iterations);
    // Alternating the two keeps them under the same conditions.
    // Inverting every relay changes the state each time, so every call writes a report.
    for (int i = 0; i < iterations; ++i) {
        const auto start = Clock::now();
        output.ApplyToRelays(lexaro::PatternToggleAll);
        const auto mid = Clock::now();
        const auto relays = static_cast<std::uint8_t>(output.RelayState());
        const lexaro::OutputReportBuffer report = lexaro::BuildOutputReport(relays);
        if (write(bare, report.data(), 9) != 9) return 1;
        const auto end = Clock::now();
        board_us.push_back(Micros(mid - start));
        bare_us.push_back(Micros(end - mid));
    }
    close(bare);
    if (fs::file_size(tree.root + "/dev/hidraw0") != 9u * (1 + iterations)) {
        std::fprintf(stderr, "bench_usb_board: not every report reached the node\n");
        return 1;
    }

    const Figures b = Summarise(board_us), w = Summarise(bare_us);
    std::printf("USB board, %d relay changes to a fake node (regular file)\n", iterations);
    std::printf("  %-34s median %7.2f us   p99 %7.2f us\n", "ApplyToRelays -> report in node",
                b.median, b.p99);
    std::printf("  %-34s median %7.2f us   p99 %7.2f us\n", "bare write() of the same 9 bytes",
                w.median, w.p99);

    const std::vector<double> held_ms = TimeHeldWrites(tree);
    if (held_ms.empty()) return 1;
    const Figures h = Summarise(held_ms);
    std::printf("Board whose writes the kernel holds, %zu writes\n", held_ms.size());
    std::printf("  %-34s median %7.1f ms   max %7.1f ms\n", "WriteRelays returns after", h.median,
                *std::max_element(held_ms.begin(), held_ms.end()));
    std::printf("  %-34s %7.1f ms\n", "its waits (100 + 500 ms)", 600.0);
    return 0;
}
