// The way of one relay change to the USB board: from RelayOutput::ApplyToRelays to the report in
// the device node, on a fake hidraw tree whose node is a regular file. Beside it, in the same run,
// a bare write() of the same report bytes to a file in the same folder.
//
//   bench_usb_board [iterations]      (default 20000)

#include <fcntl.h>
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
    return 0;
}
