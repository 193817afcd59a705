// lexaro-cli plot: a timeline picture of a dry run, as SVG or PNG.

#include <algorithm>
#include <charconv>
#include <string>

#include "app/cli/cli_options.h"
#include "app/cli/commands.h"
#include "app/cli/png_writer.h"
#include "app/cli/span_options.h"
#include "project/file_replacement.h"
#include "simulation/local_time_text.h"
#include "timeline/svg_writer.h"
#include "timeline/timeline_run.h"
#include "timeline/timeline_scene.h"

namespace lexaro::cli {
namespace {

// The width used when --width is absent; it lies inside the accepted range of 400 to 20000.
constexpr double kDefaultWidth = 1600;

// A case-insensitive suffix test. The copy is lowercased, so "OUT.PNG" matches ".png"; the suffix
// itself must therefore be given in lowercase.
bool EndsWith(std::string text, const std::string& suffix) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The part after the last '/', used in the picture's title: "runs/day" gives "day", and a name
// without '/' is returned unchanged.
std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes through ReplaceFileContent. On failure, error gets the path and the reason it returned.
bool WriteSvgFile(const std::string& path, const std::string& svg, std::string& error) {
    std::string reason;
    if (ReplaceFileContent(path, svg, reason)) return true;
    error = "cannot write '" + path + "': " + reason;
    return false;
}

// Checks every option before the file is loaded, so a usage error never costs a load. It then
// dry-runs the program and writes the picture, returning one of the exit statuses listed in the
// help text.
int Plot(const Arguments& args) {
    const ParsedArguments parsed = ParseArguments(args, {{"--loop", false},
                                                         {"--no-loop", false},
                                                         {"--from", true},
                                                         {"--for", true},
                                                         {"-o", true},
                                                         {"--output", true},
                                                         {"--width", true}});
    if (!parsed.error.empty()) return UsageError(kPlotCommand, parsed.error);
    SpanOptions span;
    std::string error;
    if (!ReadSpanOptions(parsed, span, error)) return UsageError(kPlotCommand, error);
    // -o and --output name the same thing; whichever was given last counts, and Value then takes
    // that name's last value. With "-o a.svg --output b.png" the file is b.png.
    const auto out = parsed.LastOf({"-o", "--output"});
    if (!out) return UsageError(kPlotCommand, "no output file given (-o OUT.svg or OUT.png)");
    const std::string out_path = *parsed.Value(*out);
    // A name ending in .png selects PNG output; any other name must end in .svg.
    const bool png = EndsWith(out_path, ".png");
    if (!png && !EndsWith(out_path, ".svg"))
        return UsageError(kPlotCommand, "the output file must end in .svg or .png");
    double width = kDefaultWidth;
    if (const auto value = parsed.Value("--width")) {
        // from_chars must consume the whole text: "800px" stops at 'p' and is refused. A value
        // such as "300" is refused for lying outside the range.
        const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), width);
        // Written so that NaN fails too.
        if (ec != std::errc() || end != value->data() + value->size() ||
            !(width >= 400 && width <= 20000))
            return UsageError(kPlotCommand, "--width: give 400 to 20000 pixels");
    }
    // LoadDryRunProgram requires exactly one operand, loads it, applies --loop or --no-loop, and
    // refuses an empty program, returning an exit status when any step fails.
    ProgramValues values;
    if (const auto status = LoadDryRunProgram(kPlotCommand, parsed, values)) return *status;
    // The load succeeded, so exactly one operand is present.
    const std::string& path = parsed.operands[0];

    SimulationOptions options;
    options.from = span.from;
    options.span_seconds = span.span_seconds;
    // The file's base name becomes the title, and width sizes the scene.
    const TimelinePicture picture = DryRunPicture(values, options, BaseName(path), width);
    // When no entry lies at or after the start, the command reports nothing to run with status 3
    // and writes no file.
    if (picture.result.end == SimulationEnd::kNothingScheduled) {
        PrintError("nothing to run: every entry of '" + path + "' lies before " +
                   FormatLocalDateTime(picture.result.from));
        return kExitNothingToRun;
    }
    const TimelineScene& scene = picture.scene;
    // The PNG writer takes the scene itself, while the SVG path renders it to text first. Both
    // fill error when the write fails.
    const bool written = png ? WriteScenePng(scene, out_path, error)
                             : WriteSvgFile(out_path, SceneToSvg(scene), error);
    if (!written) {
        PrintError(error);
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace

// The plot command's name, synopsis, summary, help text and handler, in that order.
const Command kPlotCommand = {
    "plot",
    "plot FILE -o OUT.svg|OUT.png [--from DATETIME] [--for DURATION] [--loop | --no-loop]",
    "draw a timeline of the relays over a dry run of FILE",
    "Dry-runs the program of FILE as 'simulate' does and draws what the relays do: one lane\n"
    "per relay with its on-periods as bars, a mark at each firing with its row number where\n"
    "there is room, a time axis in local time and the file and span as a title. The picture\n"
    "is an SVG file with real text, or a PNG file, by the name given to -o. It replaces the\n"
    "file whole; a name that is not a regular file (a FIFO, a device) is refused.\n"
    "\n"
    "Options:\n"
    "  -o, --output OUT   the picture to write, ending in .svg or .png\n"
    "  --width PX         its width in pixels (default 1600)\n" LEXARO_SPAN_OPTIONS_HELP
    "                     (a run that ends is drawn a little beyond its last firing)\n"
    "  --loop, --no-loop  as for simulate\n"
    "\n"
    "Exit status:\n"
    "  0    the picture is written\n"
    "  1    it could not be written\n"
    "  2    bad usage, or FILE missing or unreadable\n"
    "  3    nothing to run: FILE has no entries, or every entry lies before the start\n",
    Plot,
};

}  // namespace lexaro::cli
