/*
 * Serves the HTTP routes of the serve command and turns what happens into events on the hub's
 * stream. Each handler first checks its request strictly: unknown query parameters (other than
 * token), unknown body fields and wrong content types are refused before anything changes. The
 * handlers share row_, revision_ and the last published relay word and output status with the
 * event side. TakeFirings turns the firings the timer thread queued into events, and the Publish
 * helpers send them. PUT /api/program builds a new program through the project file's reader and
 * saves it before it replaces the one in use. Simulate and Timeline dry-run a copy of the program
 * over a span read as simulate reads --from and --for.
 */
#include "app/cli/serve_api.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "app/cli/cli_options.h"
#include "app/cli/dry_run_names.h"
#include "app/cli/json_line.h"
#include "app/cli/program_json.h"
#include "app/cli/run_report.h"
#include "app/cli/span_options.h"
#include "platform/notifier.h"
#include "project/project_file.h"
#include "simulation/local_time_text.h"
#include "simulation/program_values.h"
#include "timeline/svg_writer.h"
#include "timeline/timeline_run.h"

namespace lexaro::cli {

using network::ErrorResponse;
using network::HttpRequest;
using network::HttpResponse;
using network::JsonResponse;

namespace {

// A dry run asked for over HTTP lists at most this many firings, so that no request holds
// the event loop for long or answers with gigabytes.
constexpr std::size_t kMostFirings = 100000;
// Width in pixels of the timeline picture when no width= is given; a given one must lie from 400
// to 20000.
constexpr double kDefaultWidth = 1600;

// The JSON object of a request body; an answer when there is none.
std::optional<HttpResponse> ReadObject(const HttpRequest& request, Json& object) {
    // The media type is checked before parsing, so a body of another type answers 415 rather than
    // a parse error.
    if (request.content_type != "application/json")
        return ErrorResponse(415, "the body must be application/json");
    try {
        // Malformed text throws parse_error, which becomes a 400 carrying the parser's own
        // message.
        object = Json::parse(request.body);
    } catch (const Json::parse_error& error) {
        return ErrorResponse(400, std::string("the body is not JSON: ") + error.what());
    }
    // Valid JSON that is an array, string or number is refused as well, since every caller looks
    // fields up by name.
    if (!object.is_object()) return ErrorResponse(400, "the body must be a JSON object");
    return std::nullopt;
}

// Refuses a field that is not among those known.
std::optional<HttpResponse> OnlyFields(const Json& object,
                                       std::initializer_list<const char*> known) {
    // Each key is compared with every known name, and the first key not among them ends the check
    // with a 400 naming it; with an empty list any field is refused, so only an empty object
    // passes.
    for (const auto& item : object.items()) {
        bool found = false;
        for (const char* name : known) found = found || item.key() == name;
        if (!found) return ErrorResponse(400, "unknown field '" + item.key() + "'");
    }
    return std::nullopt;
}

std::optional<HttpResponse> OnlyParameters(const HttpRequest& request,
                                           std::initializer_list<const char*> known) {
    for (const auto& [name, value] : request.query) {
        // token is let through on every route, in addition to the names the route lists.
        bool found = name == "token";
        for (const char* known_name : known) found = found || name == known_name;
        if (!found) return ErrorResponse(400, "unknown parameter '" + name + "'");
    }
    return std::nullopt;
}

// The query and body of the run's actions: no parameters, and no body or an empty object.
std::optional<HttpResponse> NoBody(const HttpRequest& request) {
    if (auto error = OnlyParameters(request, {})) return error;
    // An empty body passes without its content type being looked at; a body that is not empty must
    // be exactly an empty JSON object.
    if (request.body.empty()) return std::nullopt;
    Json object;
    if (auto error = ReadObject(request, object)) return error;
    return OnlyFields(object, {});
}

// Nine decimals in fixed notation: 1.5 becomes "1.500000000".
std::string Fixed9(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9f", value);
    return text;
}

// One entry of PUT /api/program's JSON as a line of the project file, so that the file's
// reader makes the entry of it.
std::optional<std::string> EntryLine(const Json& entry, std::string& error) {
    // On refusal the optional is empty and error holds the reason, which ProjectTextOf prefixes
    // with the entry's number.
    if (!entry.is_object()) {
        error = "every entry must be an object";
        return std::nullopt;
    }
    if (auto refused = OnlyFields(entry, {"row", "start", "kind", "interval", "iterations",
                                          "pattern", "relays", "days", "sun"})) {
        // OnlyFields gives its message as a response, so its body is parsed back to take the text
        // under "error".
        error = Json::parse(refused->body)["error"].get<std::string>();
        return std::nullopt;
    }
    // An absent field takes the fallback and succeeds; a present one must be a finite number, or
    // error is set and false returned.
    const auto number = [&](const char* name, double fallback, double& value) {
        if (!entry.contains(name)) {
            value = fallback;
            return true;
        }
        if (!entry[name].is_number() || !std::isfinite(entry[name].get<double>())) {
            error = std::string("'") + name + "' must be a number";
            return false;
        }
        value = entry[name].get<double>();
        return true;
    };
    // start is required here, so the fallback of 0 in the call below never applies to it.
    if (!entry.contains("start")) {
        error = "every entry needs 'start'";
        return std::nullopt;
    }
    double start = 0;
    double interval = 0;
    if (!number("start", 0, start) || !number("interval", 0, interval)) return std::nullopt;
    if (interval < 0) {
        error = "'interval' must not be negative";
        return std::nullopt;
    }
    long long iterations = 0;
    if (entry.contains("iterations")) {
        // Only a JSON integer counts, so 3.0 is refused; the bound is the largest 32-bit signed
        // value.
        if (!entry["iterations"].is_number_integer() || entry["iterations"].get<long long>() < 0 ||
            entry["iterations"].get<long long>() > 2147483647) {
            error = "'iterations' must be a whole number from 0 to 2147483647";
            return std::nullopt;
        }
        iterations = entry["iterations"].get<long long>();
    }
    if (entry.contains("kind") && !entry["kind"].is_string()) {
        error = "'kind' must be a string";
        return std::nullopt;
    }
    if (entry.contains("row") && !entry["row"].is_number_integer()) {
        error = "'row' must be a whole number";
        return std::nullopt;
    }
    std::optional<std::uint32_t> pattern;
    // relays wins when both are given, and pattern is then not looked at; a relays value that is
    // not a string leaves pattern empty and gets the same message as bad text.
    if (entry.contains("relays")) {
        if (entry["relays"].is_string())
            pattern = ParsePatternText(entry["relays"].get<std::string>());
        if (!pattern) {
            error = "'relays' must be eight characters of 1, 0, - and ~";
            return std::nullopt;
        }
    } else if (entry.contains("pattern")) {
        const Json& hex = entry["pattern"];
        // A value that is not a string becomes empty text, so it fails the check below with the
        // same message.
        const std::string text = hex.is_string() ? hex.get<std::string>() : "";
        if (text.empty() || text.size() > 8 ||
            text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            error = "'pattern' must be one to eight hexadecimal digits";
            return std::nullopt;
        }
        // At most eight checked hex digits fit in 32 bits, so stoul neither throws nor overflows
        // here: "ff" gives 255.
        pattern = static_cast<std::uint32_t>(std::stoul(text, nullptr, 16));
    } else {
        error = "every entry needs 'relays' or 'pattern'";
        return std::nullopt;
    }
    // days= and sun= as the file writes them, checked here so that a bad one is refused
    // rather than kept as a token the reader warns of.
    std::string extension;
    if (entry.contains("days")) {
        const Json& days = entry["days"];
        if (!days.is_string() || !ParseWeekdays(days.get<std::string>())) {
            error = "'days' must be weekdays such as \"Mo-Fr\" or \"Sa,Su\"";
            return std::nullopt;
        }
        // The accepted text goes into the line as the client wrote it.
        extension += " days=" + days.get<std::string>();
    }
    if (entry.contains("sun")) {
        const Json& sun = entry["sun"];
        if (!sun.is_string() || !ParseSunTime(sun.get<std::string>())) {
            error = "'sun' must be a solar event such as \"set-00:30\" or \"rise\"";
            return std::nullopt;
        }
        extension += " sun=" + sun.get<std::string>();
    }
    char hex[16];
    // Upper-case hex without leading zeros: 255 is written as FF.
    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(*pattern));
    // For start 1.5, interval 0, pattern 0xFF and 3 iterations this gives "StateChange =
    // 1.500000000 0.000000000 FF 3" and a CRLF.
    return "StateChange = " + Fixed9(start) + " " + Fixed9(interval) + " " + hex + " " +
           std::to_string(iterations) + extension + "\r\n";
}

// The program's place as the file's Location line, from {"latitude": …, "longitude": …}.
std::optional<std::string> LocationLine(const Json& where, std::string& error) {
    // Empty when where is not an object or the field is missing or not a number.
    const auto degrees = [&](const char* name) -> std::optional<double> {
        if (!where.is_object() || !where.contains(name) || !where[name].is_number()) return {};
        return where[name].get<double>();
    };
    const auto latitude = degrees("latitude");
    const auto longitude = degrees("longitude");
    // The size check refuses any key besides latitude and longitude; the ranges are checked by
    // IsValidLocation.
    if (!latitude || !longitude || !IsValidLocation({*latitude, *longitude}) || where.size() != 2) {
        error = "'location' must be {\"latitude\": -90 to 90, \"longitude\": -180 to 180}";
        return std::nullopt;
    }
    return "Location = " + Fixed9(*latitude) + " " + Fixed9(*longitude) + "\r\n";
}

// PUT /api/program's JSON as the text of a project file.
std::optional<std::string> ProjectTextOf(const Json& object, bool loop, std::string& error) {
    // file, port and revision are let through besides the fields read below, and none of them
    // reaches the text.
    if (auto refused =
            OnlyFields(object, {"loop", "entries", "file", "port", "revision", "location"})) {
        error = Json::parse(refused->body)["error"].get<std::string>();
        return std::nullopt;
    }
    // Without loop, the setting passed in by the caller stands; PutProgram passes that of the
    // program in use.
    if (object.contains("loop")) {
        if (!object["loop"].is_boolean()) {
            error = "'loop' must be true or false";
            return std::nullopt;
        }
        loop = object["loop"].get<bool>();
    }
    if (!object.contains("entries") || !object["entries"].is_array()) {
        error = "'entries' must be an array";
        return std::nullopt;
    }
    // The text is the looping line, then an optional Location line, then one StateChange line per
    // entry in array order.
    std::string text = loop ? "looping = 1\r\n" : "looping = 0\r\n";
    // A null location counts as none.
    if (object.contains("location") && !object["location"].is_null()) {
        const auto line = LocationLine(object["location"], error);
        if (!line) return std::nullopt;
        text += *line;
    }
    std::size_t index = 0;
    // index counts from 1, so a fault in the third entry reads "entry 3: …"; an empty array yields
    // a program with no entries.
    for (const Json& entry : object["entries"]) {
        ++index;
        const auto line = EntryLine(entry, error);
        if (!line) {
            error = "entry " + std::to_string(index) + ": " + error;
            return std::nullopt;
        }
        text += *line;
    }
    return text;
}

// A copy of the program's values with the span to run, so that a dry run leaves the program in use
// untouched.
struct DryRunRequest {
    ProgramValues values;
    SimulationOptions options;
};

// from= and for= as simulate reads --from and --for.
std::optional<HttpResponse> ReadDryRun(const HttpRequest& request, const TlxProgram& program,
                                       DryRunRequest& dry) {
    ParsedArguments parsed;
    // The query values are rebuilt as --from and --for options so that ReadSpanOptions applies the
    // same rules and messages as on the command line.
    for (const char* name : {"from", "for"})
        if (const auto it = request.query.find(name); it != request.query.end())
            parsed.options.emplace_back(std::string("--") + name, it->second);
    SpanOptions span;
    std::string error;
    // Every message of ReadSpanOptions begins with "--", which is dropped: "--from: …" becomes
    // "from: …".
    if (!ReadSpanOptions(parsed, span, error)) return ErrorResponse(400, error.substr(2));
    dry.values = CopyProgram(program);
    dry.options.from = span.from;
    dry.options.span_seconds = span.span_seconds;
    // Caps the firings a dry run collects; Simulate reports reaching it as a warning.
    dry.options.most_firings = kMostFirings;
    return std::nullopt;
}

// The text after the last '/', or the whole path when there is none: "dir/a.lxp" gives "a.lxp".
std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The published values start at the present state, so the first event goes out only once something
// differs from it.
ServeApi::ServeApi(ServeParts parts) : parts_(std::move(parts)) {
    published_relays_ = parts_.relays.RelayState();
    published_output_ = parts_.relays.Status();
    // The hub can build the state object whenever it needs one.
    parts_.hub.SetStateSource([this] { return StateJson(); });
}

void ServeApi::AddRoutes(network::Router& router) {
    using Member = HttpResponse (ServeApi::*)(const HttpRequest&);
    // Wraps a member handler in a lambda that captures this, so the router must not call it after
    // the ServeApi is gone.
    const auto add = [&](const char* method, const char* path, Member member) {
        router.Add(method, path,
                   [this, member](const HttpRequest& r) { return (this->*member)(r); });
    };
    router.Add("GET", "/api/state", [this](const HttpRequest& request) {
        if (auto error = OnlyParameters(request, {})) return *error;
        return JsonResponse(StateJson());
    });
    add("POST", "/api/relays", &ServeApi::Relays);
    add("POST", "/api/run/start", &ServeApi::Start);
    add("POST", "/api/run/stop", &ServeApi::Stop);
    add("POST", "/api/run/step", &ServeApi::Step);
    add("PUT", "/api/loop", &ServeApi::SetLoop);
    add("GET", "/api/program", &ServeApi::GetProgram);
    add("PUT", "/api/program", &ServeApi::PutProgram);
    add("GET", "/api/simulate", &ServeApi::Simulate);
    add("GET", "/api/timeline.svg", &ServeApi::Timeline);
}

std::string ServeApi::StateJson() const {
    const TlxProgram& program = parts_.program;
    const bool running = program.Running();
    Json state;
    state["relays"] = RelaysText(parts_.relays.RelayState());
    state["running"] = running;
    // null before any firing and after a new program has been put.
    state["row"] = row_ ? Json(*row_) : Json(nullptr);
    state["loop"] = program.Loop();
    if (running) {
        const double seconds =
            SecondsFromNanoseconds(program.Clock().Read().elapsed - program.RunStartElapsed());
        // Seconds since the run's start on the program's clock, never below 0 and rounded to
        // milliseconds: 12.34567 becomes 12.346.
        state["seconds"] = std::round(std::max(seconds, 0.0) * 1000) / 1000;
    } else {
        state["seconds"] = nullptr;
    }
    const std::optional<OutputStatus> status = parts_.relays.Status();
    // Without an output status the port reads label "none" and connected false.
    state["port"] = {{"label", status ? status->label : "none"},
                     {"connected", status && status->connected}};
    state["timing"] = parts_.timing;
    state["name"] = parts_.name;
    state["file"] = parts_.file.empty() ? Json(nullptr) : Json(parts_.file);
    state["revision"] = revision_;
    return JsonText(state);
}

void ServeApi::NoteFinished() {
    // Atomic because the timer thread calls this; RunFinished takes the count back on the main
    // thread.
    finished_.fetch_add(1);
}

void ServeApi::TakeFirings() {
    // taken_ is a buffer kept between calls, cleared first; TakeAll fills it and returns how many
    // firings were dropped.
    taken_.clear();
    const std::uint64_t dropped = parts_.events.TakeAll(taken_);
    bool write_failed = false;
    for (const RunEvent& event : taken_) {
        // row_ ends at the row of the last firing taken.
        row_ = event.firing.row;
        parts_.hub.Publish("firing", JsonText(FiringJson(event.firing)));
        // Write failures are collected so that the output status is looked at once, after all
        // firings.
        write_failed = write_failed || event.write_failed;
    }
    // Firings that gave way are summed up by the state.
    if (dropped > 0) PublishState();
    PublishRelaysIfChanged();
    if (write_failed) OutputMayHaveChanged();
}

void ServeApi::RunFinished() {
    // exchange both tests and clears, so several notes are reported once and later calls return at
    // once.
    if (finished_.exchange(0) == 0) return;
    // Waits until the timer thread has left Fire.
    parts_.program.StopRun();
    TakeFirings();
    const std::string error = parts_.program.RunError();
    // A run error is printed, and the run event's reason becomes "error" instead of "end".
    if (!error.empty()) PrintError("the run ended on an error: " + error);
    PublishRun(false, error.empty() ? "end" : "error");
}

void ServeApi::OutputMayHaveChanged() {
    const std::optional<OutputStatus> status = parts_.relays.Status();
    // Nothing is published while the status equals the one published last.
    if (status == published_output_) return;
    published_output_ = status;
    // A status that has gone is remembered but not published.
    if (!status) return;
    parts_.hub.Publish(
        "output",
        JsonText({{"port", {{"label", status->label}, {"connected", status->connected}}}}));
}

void ServeApi::PublishRelaysIfChanged() {
    const RelayWord relays = parts_.relays.RelayState();
    // Only a relay word that differs from the one published last gives a "relays" event.
    if (relays == published_relays_) return;
    published_relays_ = relays;
    parts_.hub.Publish("relays", JsonText({{"relays", RelaysText(relays)}}));
}

void ServeApi::PublishRun(bool running, const char* reason) {
    parts_.hub.Publish("run", JsonText({{"running", running}, {"reason", reason}}));
}

void ServeApi::PublishState() {
    parts_.hub.Publish("state", StateJson());
}

void ServeApi::StopRun(const char* reason) {
    // A run that has just ended by itself is reported as such first.
    RunFinished();
    // When nothing runs after that, there is no run event to send.
    if (!parts_.program.Running()) return;
    parts_.program.StopRun();
    TakeFirings();
    PublishRun(false, reason);
}

HttpResponse ServeApi::Relays(const HttpRequest& request) {
    if (auto error = OnlyParameters(request, {})) return *error;
    Json object;
    if (auto error = ReadObject(request, object)) return *error;
    if (auto error = OnlyFields(object, {"pattern"})) return *error;
    // A missing or non-string pattern gives an empty value and so the 400 below.
    const std::optional<std::uint32_t> pattern =
        object.contains("pattern") && object["pattern"].is_string()
            ? ParsePatternText(object["pattern"].get<std::string>())
            : std::nullopt;
    if (!pattern) return ErrorResponse(400, "'pattern' must be eight characters of 1, 0, - and ~");
    CliRelays& relays = parts_.relays;
    const RelayWord before = relays.RelayState();
    bool failed = false;
    // failed reports a failed write; the relay and output events below still go out before the
    // 502, since the state may have moved.
    const RelayWord state = relays.ApplyToRelays(*pattern, &failed);
    // As set does: the board cannot be read back, so its state is written even when unchanged.
    if (relays.UsesUsbBoard() && state == before) relays.WriteState();
    PublishRelaysIfChanged();
    OutputMayHaveChanged();
    if (failed)
        return ErrorResponse(502, "the relays were not switched: the write to the output failed");
    return JsonResponse(StateJson());
}

HttpResponse ServeApi::Start(const HttpRequest& request) {
    if (auto error = NoBody(request)) return *error;
    TlxProgram& program = parts_.program;
    // A run that has ended by itself is collected first, so Running is up to date and its "end"
    // event comes before this start.
    RunFinished();
    // Starting a run that is already going is not an error: the state is simply answered.
    if (program.Running()) return JsonResponse(StateJson());
    if (program.EntryCount() == 0)
        return ErrorResponse(409, "nothing to run: the program has no entries");
    parts_.recorder.Hold();
    program.StartRun();
    // The recorder is held before the run starts and then given its start time from the program.
    parts_.recorder.SetRunStart(program.RunStartElapsed());
    // The run is stopped at once and its queue drained, so nothing is left running for a program
    // with nothing ahead.
    if (program.NothingScheduled()) {
        program.StopRun();
        TakeFirings();
        return ErrorResponse(409,
                             "nothing to run: every entry lies in the past (a date already gone, "
                             "or a time of day already passed today)");
    }
    // The run event goes out before the firings already queued at the start.
    PublishRun(true, "start");
    TakeFirings();
    return JsonResponse(StateJson());
}

HttpResponse ServeApi::Stop(const HttpRequest& request) {
    if (auto error = NoBody(request)) return *error;
    StopRun("stop");
    return JsonResponse(StateJson());
}

HttpResponse ServeApi::Step(const HttpRequest& request) {
    if (auto error = NoBody(request)) return *error;
    TlxProgram& program = parts_.program;
    if (program.EntryCount() == 0)
        return ErrorResponse(409, "nothing to step: the program has no entries");
    // Outside a run the step's seconds count from now.
    if (!program.Running()) parts_.recorder.SetRunStart(program.Clock().Read().elapsed);
    // The firings of the step are turned into events right away.
    program.Step();
    TakeFirings();
    return JsonResponse(StateJson());
}

HttpResponse ServeApi::SetLoop(const HttpRequest& request) {
    if (auto error = OnlyParameters(request, {})) return *error;
    Json object;
    if (auto error = ReadObject(request, object)) return *error;
    if (auto error = OnlyFields(object, {"loop"})) return *error;
    if (!object.contains("loop") || !object["loop"].is_boolean())
        return ErrorResponse(400, "'loop' must be true or false");
    const bool loop = object["loop"].get<bool>();
    // A state event goes out only when the setting changes.
    if (loop != parts_.program.Loop()) {
        parts_.program.SetLoop(loop);
        PublishState();
    }
    return JsonResponse(StateJson());
}

std::string ServeApi::ProgramObject() const {
    Json object = ProgramJson(parts_.program, parts_.file, parts_.port_selector);
    object["revision"] = revision_;
    return JsonText(object);
}

HttpResponse ServeApi::GetProgram(const HttpRequest& request) {
    if (auto error = OnlyParameters(request, {})) return *error;
    return JsonResponse(ProgramObject());
}

HttpResponse ServeApi::PutProgram(const HttpRequest& request) {
    if (auto error = OnlyParameters(request, {"stop"})) return *error;
    const auto stop = request.query.find("stop");
    // stop= must be 1 or 0 when given; without it a running program is not stopped.
    if (stop != request.query.end() && stop->second != "1" && stop->second != "0")
        return ErrorResponse(400, "'stop' must be 1 or 0");
    const bool may_stop = stop != request.query.end() && stop->second == "1";
    TlxProgram& program = parts_.program;
    std::string text;
    // The content type picks the form: JSON is converted into project text, with the present loop
    // setting as its default, and text/plain is taken as project text as it is.
    if (request.content_type == "application/json") {
        Json object;
        if (auto error = ReadObject(request, object)) return *error;
        std::string error;
        const auto converted = ProjectTextOf(object, program.Loop(), error);
        if (!converted) return ErrorResponse(400, error);
        text = *converted;
    } else if (request.content_type == "text/plain") {
        text = request.body;
    } else {
        return ErrorResponse(415, "the body must be application/json or text/plain (lxp text)");
    }
    // A run that ended by itself is collected first, so that it does not count as under way.
    RunFinished();
    if (program.Running() && !may_stop)
        return ErrorResponse(409, "a run is under way: stop it first, or ask with ?stop=1");
    // The file's reader makes the new program; the one running stays until it has been saved.
    TlxProgram fresh;
    fresh.SetLoop(program.Loop());
    // LoadProjectText answers an empty string on success and the reason otherwise.
    if (const std::string refused = LoadProjectText(fresh, text); !refused.empty())
        return ErrorResponse(400, refused);
    // Saving comes before the program in use is replaced, so a failed save leaves the program and
    // its run untouched.
    if (!parts_.file.empty()) {
        // The notifier is swapped for one that records the messages the save would show, and is
        // put back right after.
        RecordingNotifier boxes;
        Notifier* const previous = InstallNotifier(&boxes);
        const bool saved = SaveProject(fresh, parts_.file, parts_.port_selector);
        // errno is read straight after the save, before any other call can change it.
        const int reason = errno;
        InstallNotifier(previous);
        if (!saved) {
            std::string message = "cannot save '" + parts_.file + "'";
            // The last recorded message, when there is one, replaces the default text.
            for (const auto& box : boxes.Messages()) message = box.text;
            return ErrorResponse(500, message + ": " + SystemErrorText(reason));
        }
    }
    // Only now is a running program stopped, with reason "stop".
    StopRun("stop");
    program.Reset();
    program.Clear();
    // The program is refilled from a copy of the checked values, and the next row and revision
    // reflect the change.
    FillProgram(program, CopyProgram(fresh));
    row_.reset();
    ++revision_;
    // The program event carries only the new revision; clients fetch the program with GET
    // /api/program.
    parts_.hub.Publish("program", JsonText({{"revision", revision_}}));
    return JsonResponse(ProgramObject());
}

HttpResponse ServeApi::Simulate(const HttpRequest& request) {
    if (auto error = OnlyParameters(request, {"from", "for"})) return *error;
    DryRunRequest dry;
    if (auto error = ReadDryRun(request, parts_.program, dry)) return *error;
    // The firings (up to kMostFirings) go into the text one by one rather than into one large
    // JSON value first, which would hold several hundred bytes per firing.
    std::string firings = "[";
    Json warnings = Json::array();
    const auto warn = [&](const char* kind, const std::vector<int>& rows, RelayWord relays,
                          const std::string& text) {
        warnings.push_back(
            {{"kind", kind}, {"rows", rows}, {"relays", RelaysText(relays)}, {"text", text}});
    };
    // With no entries the answer is given at once, without from and until.
    if (dry.values.entries.empty()) {
        return JsonResponse(JsonText({{"firings", Json::array()},
                                      {"warnings", Json::array()},
                                      {"end", EndReason(SimulationEnd::kNoEntries)}}));
    }
    WarningCheck check(dry.values);
    const SimulationResult result =
        lexaro::Simulate(dry.values, dry.options, [&](const SimulatedFiring& f) {
            // Rows are counted from 1 in what is answered.
            const FiringReport firing{f.seconds, f.seconds, f.row + 1, f.pattern, f.relays, {}};
            // firings starts as "[", so a size above 1 means a firing is already written and a
            // comma is due.
            if (firings.size() > 1) firings += ',';
            Json event = FiringJson(firing);
            event["at"] = FormatLocalDateTime(f.at);
            AppendJsonText(firings, event);
            // The check sees every firing so that it can warn of what the program does.
            check.Add(f);
        });
    if (result.end == SimulationEnd::kFiringLimit)
        warn("firing limit", {}, 0,
             "only the first " + std::to_string(kMostFirings) +
                 " firings are listed: ask for a shorter span");
    if (result.end == SimulationEnd::kNoProgress)
        warn("no progress", {result.no_progress_row + 1}, 0,
             "stopped at " + FormatLocalDateTime(result.until) + ": row " +
                 std::to_string(result.no_progress_row + 1) +
                 " fires again and again without time passing");
    for (const ProgramWarning& w : check.Warnings(result)) {
        std::vector<int> rows;
        // Warning rows are shifted to count from 1 as well.
        for (const int row : w.rows) rows.push_back(row + 1);
        warn(WarningKind(w.kind), rows, w.relays, w.text);
    }
    firings += ']';
    Json body;
    // RawJson puts the text into the body as JSON already written.
    body["firings"] = RawJson(firings);
    body["warnings"] = std::move(warnings);
    body["end"] = EndReason(result.end);
    body["from"] = FormatLocalDateTime(result.from);
    body["until"] = FormatLocalDateTime(result.until);
    return JsonResponse(JsonText(body));
}

HttpResponse ServeApi::Timeline(const HttpRequest& request) {
    if (auto error = OnlyParameters(request, {"from", "for", "width"})) return *error;
    DryRunRequest dry;
    if (auto error = ReadDryRun(request, parts_.program, dry)) return *error;
    double width = kDefaultWidth;
    if (const auto it = request.query.find("width"); it != request.query.end()) {
        char* end = nullptr;
        // The whole value must be a number: "1200" passes, while "1200px" or an empty value is
        // refused.
        width = std::strtod(it->second.c_str(), &end);
        // The negated range also refuses NaN, for which both comparisons are false.
        if (it->second.empty() || *end != '\0' || !(width >= 400 && width <= 20000))
            return ErrorResponse(400, "width: give 400 to 20000 pixels");
    }
    if (dry.values.entries.empty())
        return ErrorResponse(409, "nothing to run: the program has no entries");
    // The picture is named after the file's last part, or the instance's name when no file is set.
    const std::string name = parts_.file.empty() ? parts_.name : BaseName(parts_.file);
    const TimelinePicture picture = DryRunPicture(dry.values, dry.options, name, width);
    // A program whose entries all lie before the start answers 409 rather than an empty picture.
    if (picture.result.end == SimulationEnd::kNothingScheduled)
        return ErrorResponse(409, "nothing to run: every entry lies before " +
                                      FormatLocalDateTime(picture.result.from));
    HttpResponse response;
    response.content_type = "image/svg+xml";
    response.body = SceneToSvg(picture.scene);
    return response;
}

}  // namespace lexaro::cli
