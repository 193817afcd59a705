// A dry run of any program from any start over any span, through what shows it: the firings
// and warnings of simulate, the window's timeline (whole and zoomed) and plot's picture.
// Input: a first line "FROM SPAN" (a local date-time as a day number, and seconds; anything
// unreadable there means a default), then a project file's text.
//
// Properties: the firings come in time order within the span, each leaving the relays as its
// pattern makes them; the warnings list is bounded; the picture drawn as the run goes is the
// one drawn from the whole timeline; every drawing is a complete SVG document.

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/notifier.h"
#include "project/project_file.h"
#include "simulation/program_values.h"
#include "simulation/simulator.h"
#include "simulation/warnings.h"
#include "timeline/svg_writer.h"
#include "timeline/timeline_run.h"
#include "timeline/timeline_scene.h"

namespace {

using namespace lexaro;

constexpr DateTime kDefaultFrom = 46015.75;  // 2025-12-24 18:00
constexpr DateTime kLastDay = 2958465;       // 9999-12-31, the last date a program can hold
constexpr double kLongestSpan = 10 * 366 * 86400.0;
// Enough to cover every kind of run, few enough for thousands of inputs a second.
constexpr std::size_t kMostFirings = 4096;
constexpr double kWidth = 800;

// One file in memory for every run, as the project file target has.
struct Fixture {
    Fixture() : fd(memfd_create("lexaro-fuzz-dry-run.lxp", MFD_CLOEXEC)) {
        InstallNotifier(&quiet);
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    void Put(const std::uint8_t* data, std::size_t size) const {
        FUZZ_CHECK(ftruncate(fd, 0) == 0);
        FUZZ_CHECK(size == 0 || pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
    }

    RecordingNotifier quiet;
    int fd;
    std::string path;
};

SimulationOptions ReadOptions(const std::string& line) {
    SimulationOptions options;
    options.most_firings = kMostFirings;
    const char* text = line.c_str();
    char* end = nullptr;
    const double from = std::strtod(text, &end);
    const bool has_from = end != text && std::isfinite(from);
    options.from = has_from ? std::fmod(std::fabs(from), kLastDay + 1) : kDefaultFrom;
    text = end;
    const double span = std::strtod(text, &end);
    if (end != text && std::isfinite(span) && span > 0)
        options.span_seconds = std::fmin(span, kLongestSpan);
    return options;
}

bool IsSvgDocument(const std::string& svg) {
    return svg.rfind("<?xml", 0) == 0 && svg.size() > 7 &&
           svg.compare(svg.size() - 7, 7, "</svg>\n") == 0;
}

void CheckSimulate(const ProgramValues& program, const SimulationOptions& options) {
    WarningCheck check(program);
    std::vector<SimulatedFiring> firings;
    const SimulationResult result = Simulate(program, options, [&](const SimulatedFiring& f) {
        check.Add(f);
        firings.push_back(f);
    });
    FUZZ_CHECK(result.firings == firings.size());
    FUZZ_CHECK(firings.size() <= kMostFirings);
    RelayWord relays = options.initial_relays;
    DateTime last = result.from;
    for (const SimulatedFiring& f : firings) {
        FUZZ_CHECK(f.row >= 0 && static_cast<std::size_t>(f.row) < program.entries.size());
        FUZZ_CHECK(f.at >= last);
        FUZZ_CHECK(f.at <= result.until);
        relays = ApplyPattern(relays, f.pattern);
        FUZZ_CHECK(f.relays == relays);
        last = f.at;
    }
    FUZZ_CHECK(result.final_relays == relays);
    std::size_t conflicts = 0;
    for (const ProgramWarning& w : check.Warnings(result))
        if (w.kind == ProgramWarning::Kind::kConflict) ++conflicts;
    FUZZ_CHECK(conflicts <= WarningCheck::kMostConflictWarnings + 1);
}

void CheckPictures(const ProgramValues& program, const SimulationOptions& options) {
    const TimelineRun run = DryRunTimeline(program, options);
    const Timeline& timeline = run.timeline;
    const std::string title = TimelineTitle("p.lxp", run.result.from, timeline.until);
    const std::string whole =
        SceneToSvg(LayoutTimeline(timeline, title, kWidth, run.result.from, timeline.until));
    FUZZ_CHECK(IsSvgDocument(whole));
    // The window zoomed into the middle of the span.
    const DateTime quarter = (timeline.until - run.result.from) / 4;
    FUZZ_CHECK(IsSvgDocument(SceneToSvg(LayoutTimeline(
        timeline, title, kWidth, run.result.from + quarter, timeline.until - quarter))));

    const TimelinePicture picture = DryRunPicture(program, options, "p.lxp", kWidth);
    FUZZ_CHECK(picture.result.firings == run.result.firings);
    FUZZ_CHECK(SceneToSvg(picture.scene) == whole);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture fixture;
    std::size_t line_end = 0;
    while (line_end < size && data[line_end] != '\n') ++line_end;
    const SimulationOptions options =
        ReadOptions(std::string(reinterpret_cast<const char*>(data), line_end));
    const std::size_t text_start = line_end < size ? line_end + 1 : size;
    fixture.Put(data + text_start, size - text_start);
    TlxProgram loaded;
    if (LoadProject(loaded, fixture.path) != LoadResult::lrLoaded) return 0;
    const ProgramValues program = CopyProgram(loaded);
    if (program.entries.empty()) return 0;
    CheckSimulate(program, options);
    CheckPictures(program, options);
    return 0;
}
