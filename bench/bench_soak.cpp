// Soak run: a program firing every millisecond for a long time while another thread edits it at
// random (add, delete, edit starts and patterns, sort, loop on and off, stop and start), the
// output switched between the simulated parallel port and a fake USB board that is unplugged and
// plugged in again every few seconds. It prints the firings due and applied (none may be lost,
// none may come from a deleted entry), the lateness, and resident memory and open descriptors at
// the start and at the end (which must not grow beyond noise).
//
//   bench_soak [SECONDS]      (default 600)
//
// It sits beside the simulated port-access library, whose registers go to a file in a temporary
// folder. Exit status 1 when a firing was lost, a deleted entry fired, or memory or descriptors
// grew.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/fake_board_tree.h"
#include "output/relay_output.h"
#include "output/relay_views.h"
#include "output/usb_board.h"
#include "platform/notifier.h"
#include "scheduling/tTProg.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif
#else
constexpr bool kSanitizedBuild = false;
#endif

namespace {

using namespace lexaro;
using Clock = std::chrono::steady_clock;

constexpr double kAnchorInterval = 0.001;  // seconds: the anchor fires every millisecond
constexpr int kAnchorId = 0;
constexpr int kIds = 256;  // ids ride on relays 9 to 16, which never reach an output

// Inverts one relay, keeps the others and writes id onto relays 9 to 16.
PatternWord Pattern(int id, int relay) {
    return 0x00FF0000u | (1u << relay) | (static_cast<PatternWord>(id) << 8);
}
int IdOf(PatternWord pattern) {
    return static_cast<int>((pattern >> 8) & 0xFF);
}

long ResidentKilobytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}
int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// Error boxes are counted, not kept, so that they cannot look like growth.
class CountingNotifier final : public Notifier {
  public:
    void ShowMessage(const std::string&, const std::string&) override { ++count; }
    std::atomic<long> count{0};
};

// What the timer thread sees of the anchor and of deleted entries.
class Firings {
  public:
    explicit Firings(const TlxProgram& program) : program_(program) {}

    // Before StartRun: the first firing may come before StartRun has returned.
    void NewRun() {
        std::lock_guard lock(mutex_);
        anchor_in_run_ = 0;
    }
    // After a stop: the anchor's firings due before its next fire time, which the scheduler has
    // moved past every firing it handled. A firing skipped shows as one due and not applied.
    void EndRun(const ProgramEntry& anchor) {
        std::lock_guard lock(mutex_);
        const double seconds = SecondsFromNanoseconds(anchor.FireTime - program_.RunStartElapsed());
        due_ += std::lround(seconds / kAnchorInterval);
        applied_ += anchor_in_run_;
        ++runs_;
    }
    void SetAlive(int id, bool alive) { alive_[static_cast<std::size_t>(id)].store(alive); }

    void OnStep(PatternWord pattern) {
        const int id = IdOf(pattern);
        if (!alive_[static_cast<std::size_t>(id)].load()) ++from_deleted_;
        if (id != kAnchorId) return;
        std::lock_guard lock(mutex_);
        const Nanoseconds expected =
            program_.RunStartElapsed() + anchor_in_run_ * NanosecondsFromSeconds(kAnchorInterval);
        lateness_us_.push_back(SecondsFromNanoseconds(program_.Clock().Elapsed() - expected) * 1e6);
        ++anchor_in_run_;
    }

    void Print() {
        std::lock_guard lock(mutex_);
        std::sort(lateness_us_.begin(), lateness_us_.end());
        const auto at = [&](double q) {
            return lateness_us_.empty()
                       ? 0.0
                       : lateness_us_[std::min(lateness_us_.size() - 1,
                                               static_cast<std::size_t>(q * lateness_us_.size()))];
        };
        std::printf(
            "  runs %ld, anchor firings due %ld, applied %ld (lost beyond one cut off per stop: "
            "%ld)\n",
            runs_, due_, applied_, Lost());
        std::printf("  firings of deleted entries: %ld\n", from_deleted_.load());
        std::printf("  lateness p50 %.0f us, p99 %.0f us, max %.0f us\n", at(0.5), at(0.99),
                    lateness_us_.empty() ? 0.0 : lateness_us_.back());
    }
    // A firing under way when Stop comes has moved the fire time on but is not applied: one per
    // run may be cut off that way. Anything beyond is lost; applied beyond due is as wrong.
    long Lost() const {
        return due_ - applied_ > runs_ ? due_ - applied_ - runs_ : std::min(0L, due_ - applied_);
    }
    long FromDeleted() const { return from_deleted_.load(); }

  private:
    const TlxProgram& program_;
    std::mutex mutex_;
    long anchor_in_run_ = 0, due_ = 0, applied_ = 0, runs_ = 0;
    std::vector<double> lateness_us_;
    std::array<std::atomic<bool>, kIds> alive_{};
    std::atomic<long> from_deleted_{0};
};

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 600.0;
    const bench::FakeBoardTree tree;
    setenv("LEXARO_SIMPORT", (tree.root + "/registers").c_str(), 1);
    CountingNotifier boxes;
    InstallNotifier(&boxes);

    UsbBoard board;
    NoRelayViews views;
    RelayOutput output(board, views, ExecutableFirstSearch(), &boxes);
    TlxProgram program;
    Firings firings(program);
    program.SetOnStep([&](PatternWord pattern) {
        firings.OnStep(pattern);
        output.ApplyToRelays(pattern);
    });

    ProgramEntry& anchor = program.Append();
    anchor.Start = 0;
    anchor.Interval = kAnchorInterval;
    anchor.Pattern = Pattern(kAnchorId, 0);
    firings.SetAlive(kAnchorId, true);
    program.SetLoop(true);

    // Warm up once, so the figures at the start include what every run needs anyway.
    output.SetPort(kPortUsb);
    output.ConnectPort();
    const long rss_start = ResidentKilobytes();
    const int fds_start = OpenDescriptors();

    std::mt19937 random(1);
    std::vector<int> free_ids;
    for (int id = kIds - 1; id > kAnchorId; --id) free_ids.push_back(id);
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    auto next_stop = Clock::now() + std::chrono::seconds(5);
    auto next_output = Clock::now() + std::chrono::seconds(2);
    bool plugged = true;
    long edits = 0, output_changes = 0;

    firings.NewRun();
    program.StartRun();
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++edits;
        const int rows = program.EntryCount();
        // A row other than the anchor's; -1 when there is none.
        const auto other_row = [&] {
            if (rows < 2) return -1;
            const int row = std::uniform_int_distribution<int>(0, rows - 1)(random);
            return IdOf(program.Entry(row).Pattern.load()) == kAnchorId ? -1 : row;
        };
        switch (std::uniform_int_distribution<int>(0, 5)(random)) {
            case 0:  // add a one-shot or a repeating entry due within the next seconds
                if (!free_ids.empty() && rows < 64) {
                    const int id = free_ids.back();
                    free_ids.pop_back();
                    firings.SetAlive(id, true);
                    ProgramEntry& e = program.Append();
                    e.Pattern = Pattern(id, 1 + id % 7);
                    e.Interval = (id % 3 == 0) ? 0.01 : 0.0;
                    e.Start = -std::uniform_real_distribution<double>(0, 5)(random);
                }
                break;
            case 1:  // delete; once Delete returns the entry must never fire
                if (const int row = other_row(); row >= 0) {
                    const int id = IdOf(program.Entry(row).Pattern.load());
                    program.Delete(row);
                    firings.SetAlive(id, false);
                    free_ids.insert(free_ids.begin(), id);  // reused last
                }
                break;
            case 2:  // edit a start
                if (const int row = other_row(); row >= 0)
                    program.Entry(row).Start =
                        -std::uniform_real_distribution<double>(0, 5)(random);
                break;
            case 3:  // edit a pattern, keeping the entry's id
                if (const int row = other_row(); row >= 0) {
                    ProgramEntry& e = program.Entry(row);
                    e.Pattern = Pattern(IdOf(e.Pattern.load()), random() % 8);
                }
                break;
            case 4:
                program.Sort();
                break;
            case 5:
                program.SetLoop(!program.Loop());
                break;
        }
        if (Clock::now() >= next_stop) {
            program.StopRun();
            firings.EndRun(anchor);
            firings.NewRun();
            program.StartRun();
            next_stop = Clock::now() + std::chrono::seconds(5);
        }
        if (Clock::now() >= next_output) {
            // USB, unplugged, plugged in again, the parallel port, and so on.
            ++output_changes;
            if (output.Port() != kPortUsb) {
                output.SetPort(kPortUsb);
                output.ConnectPort();
            } else if (plugged) {
                tree.Unplug();
                output.DeviceChange();
                plugged = false;
            } else {
                tree.PlugIn();
                output.DeviceChange();
                plugged = true;
                output.SetPort(0x378);
                output.ConnectPort();
            }
            next_output = Clock::now() + std::chrono::seconds(2);
        }
    }
    program.StopRun();
    firings.EndRun(anchor);
    output.SetPort(kPortUsb);
    output.ConnectPort();
    const long rss_end = ResidentKilobytes();
    const int fds_end = OpenDescriptors();

    std::printf(
        "Soak: %.0f s, anchor every %.0f ms, %ld random edits, %ld output changes, "
        "%ld error boxes\n",
        seconds, kAnchorInterval * 1e3, edits, output_changes, boxes.count.load());
    firings.Print();
    std::printf("  resident memory %ld kB -> %ld kB, open descriptors %d -> %d\n", rss_start,
                rss_end, fds_start, fds_end);
    // Noise: the allocator's arenas and the sample vector; growth shows as more than this.
    // A sanitizer's allocator keeps freed blocks in quarantine, so there resident memory says
    // nothing about growth; the sanitizer's own leak check covers that build.
    const bool rss_grew =
        !kSanitizedBuild && rss_end > rss_start + 16 * 1024 + static_cast<long>(seconds * 16);
    const bool grew = rss_grew || fds_end > fds_start;
    const bool ok = firings.Lost() == 0 && firings.FromDeleted() == 0 && !grew;
    std::printf("  %s\n", ok ? "ok" : "FAILED");
    InstallNotifier(nullptr);
    return ok ? 0 : 1;
}
