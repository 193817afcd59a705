/*
 * Turns run events into report lines for a ReportOutput, in one of two forms. The text form writes
 * only firings, as the columns from AppendFiringColumns, and ignores every other event. The JSON
 * form writes one object per line for start, firing, output, write-failed, catch-up and end
 * events. Both forms supply the wording of the dropped-lines notice, and FiringJson builds the
 * firing object that the JSON form writes.
 */
#include "app/cli/run_report.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "app/cli/firing_line.h"
#include "app/cli/json_line.h"
#include "app/cli/report_output.h"
#include "simulation/local_time_text.h"

namespace lexaro::cli {
namespace {

// Upper-case hex without a prefix, so a pattern word of 0x1A prints as 1A.
std::string HexText(PatternWord word) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%X", static_cast<unsigned>(word));
    return buffer;
}

class TextRunReport final : public RunReport {
  public:
    explicit TextRunReport(ReportOutput& output) : output_(output) {}
    void Started(const std::string&, bool, const std::string&, const std::string&) override {}
    // Each firing becomes one line, ended here with a newline, which is queued rather than
    // written.
    void Fired(const FiringReport& firing) override {
        std::string line;
        AppendFiringColumns(line, firing.seconds, firing.row, firing.state);
        line += '\n';
        output_.Add(std::move(line));
    }
    // The label, a failed write's error box and what the catch-up set go to stderr already.
    void OutputChanged(const std::string&, bool) override {}
    void WriteFailed(const FiringReport&, const std::string&, bool) override {}
    void CaughtUp(RelayWord, int, const std::string&) override {}
    void Ended(int, const std::string&, int, const std::string&) override {}
    // A plain-text notice that stands in place of the lost lines, for example "12 lines dropped:
    // standard output was not read in time".
    std::string DroppedLine(std::uint64_t count) const override {
        return std::to_string(count) + " lines dropped: standard output was not read in time\n";
    }

  private:
    ReportOutput& output_;
};

class JsonRunReport final : public RunReport {
  public:
    explicit JsonRunReport(ReportOutput& output) : output_(output) {}
    void Started(const std::string& file, bool loop, const std::string& port,
                 const std::string& timing) override {
        // Each event is one JSON object on one line, and Write appends the newline.
        Json event;
        event["event"] = "start";
        event["file"] = file;
        event["loop"] = loop;
        event["port"] = port;
        event["timing"] = timing;
        Write(event);
    }
    void Fired(const FiringReport& firing) override { Write(FiringJson(firing)); }
    void OutputChanged(const std::string& label, bool connected) override {
        Json event;
        event["event"] = "output";
        event["label"] = label;
        event["connected"] = connected;
        Write(event);
    }
    void WriteFailed(const FiringReport& firing, const std::string& label,
                     bool connected) override {
        Json event;
        event["event"] = "write-failed";
        event["row"] = firing.row;
        event["relays"] = RelaysText(firing.state);
        // state keeps only the low eight bits, relays 1 to 8, which are the same relays RelaysText
        // shows.
        event["state"] = firing.state & 0xFF;
        event["label"] = label;
        event["connected"] = connected;
        Write(event);
    }
    void CaughtUp(RelayWord state, int row, const std::string& at) override {
        Json event;
        event["event"] = "catch-up";
        event["row"] = row;
        event["at"] = at;
        event["relays"] = RelaysText(state);
        event["state"] = state & 0xFF;
        Write(event);
    }
    void Ended(int status, const std::string& reason, int signal,
               const std::string& message) override {
        Json event;
        event["event"] = "end";
        event["status"] = status;
        event["reason"] = reason;
        if (signal != 0) {
            // sigabbrev_np gives the name without its SIG prefix, or null for an unknown number.
            // So 15 gives "SIGTERM", and an unknown number is written as its digits.
            const char* name = sigabbrev_np(signal);
            event["signal"] = name ? std::string("SIG") + name : std::to_string(signal);
        }
        // The message field is left out when there is nothing to say.
        if (!message.empty()) event["message"] = message;
        Write(event);
    }

    // The notice is itself a JSON line, so a script that reads one object per line can still parse
    // it.
    std::string DroppedLine(std::uint64_t count) const override {
        Json event;
        event["event"] = "dropped";
        event["lines"] = count;
        return JsonText(event) + "\n";
    }

  private:
    void Write(const Json& event) { output_.Add(JsonText(event) + "\n"); }
    ReportOutput& output_;
};

}  // namespace

Json FiringJson(const FiringReport& firing) {
    Json object = Json::object();
    object.get_ref<Json::object_t&>().reserve(10);  // the fields below and simulate's "at"
    object["event"] = "firing";
    // A firing reported before the start shows seconds as 0, but late_ms still uses the unclamped
    // time. For example, seconds 2.0105 and due 2.0 give late_ms 10.500.
    object["seconds"] = FixedNumber(firing.seconds < 0 ? 0.0 : firing.seconds, 3);
    object["due"] = FixedNumber(firing.due, 3);
    object["late_ms"] = FixedNumber((firing.seconds - firing.due) * 1000.0, 3);
    object["row"] = firing.row;
    object["pattern"] = HexText(firing.pattern);
    object["relays"] = RelaysText(firing.state);
    object["state"] = firing.state & 0xFF;
    // wall is written only when the firing has a wall-clock time, so a dry run has no such field.
    if (firing.wall) object["wall"] = FormatIsoLocalTime(*firing.wall);
    return object;
}

std::string RelaysText(RelayWord state) {
    std::string text;
    // Bit 0 becomes the first character, which is relay 1. A state of 5 gives 1, 0 and 1 in the
    // first three places, then zeros.
    for (int relay = 0; relay < kRelayCount; ++relay) text += (state >> relay) & 1 ? '1' : '0';
    return text;
}

// The report keeps a reference to output, so output must outlive it.
std::unique_ptr<RunReport> MakeTextRunReport(ReportOutput& output) {
    return std::make_unique<TextRunReport>(output);
}

std::unique_ptr<RunReport> MakeJsonRunReport(ReportOutput& output) {
    return std::make_unique<JsonRunReport>(output);
}

}  // namespace lexaro::cli
