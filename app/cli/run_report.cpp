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

std::string HexText(PatternWord word) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%X", static_cast<unsigned>(word));
    return buffer;
}

class TextRunReport final : public RunReport {
  public:
    explicit TextRunReport(ReportOutput& output) : output_(output) {}
    void Started(const std::string&, bool, const std::string&, const std::string&) override {}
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
        Write(JsonObject()
                  .String("event", "start")
                  .String("file", file)
                  .Bool("loop", loop)
                  .String("port", port)
                  .String("timing", timing));
    }
    void Fired(const FiringReport& firing) override { Write(FiringJson(firing)); }
    void OutputChanged(const std::string& label, bool connected) override {
        Write(JsonObject()
                  .String("event", "output")
                  .String("label", label)
                  .Bool("connected", connected));
    }
    void WriteFailed(const FiringReport& firing, const std::string& label,
                     bool connected) override {
        Write(JsonObject()
                  .String("event", "write-failed")
                  .Integer("row", firing.row)
                  .String("relays", RelaysText(firing.state))
                  .Integer("state", firing.state & 0xFF)
                  .String("label", label)
                  .Bool("connected", connected));
    }
    void CaughtUp(RelayWord state, int row, const std::string& at) override {
        Write(JsonObject()
                  .String("event", "catch-up")
                  .Integer("row", row)
                  .String("at", at)
                  .String("relays", RelaysText(state))
                  .Integer("state", state & 0xFF));
    }
    void Ended(int status, const std::string& reason, int signal,
               const std::string& message) override {
        JsonObject end;
        end.String("event", "end").Integer("status", status).String("reason", reason);
        if (signal != 0) {
            const char* name = sigabbrev_np(signal);
            end.String("signal", name ? std::string("SIG") + name : std::to_string(signal));
        }
        if (!message.empty()) end.String("message", message);
        Write(end);
    }

    std::string DroppedLine(std::uint64_t count) const override {
        return JsonObject()
                   .String("event", "dropped")
                   .Integer("lines", static_cast<long long>(count))
                   .Text() +
               "\n";
    }

  private:
    void Write(const JsonObject& object) { output_.Add(object.Text() + "\n"); }
    ReportOutput& output_;
};

}  // namespace

JsonObject FiringJson(const FiringReport& firing) {
    JsonObject object;
    object.String("event", "firing")
        .Number("seconds", firing.seconds < 0 ? 0.0 : firing.seconds, 3)
        .Number("due", firing.due, 3)
        .Number("late_ms", (firing.seconds - firing.due) * 1000.0, 3)
        .Integer("row", firing.row)
        .String("pattern", HexText(firing.pattern))
        .String("relays", RelaysText(firing.state))
        .Integer("state", firing.state & 0xFF);
    if (firing.wall) object.String("wall", FormatIsoLocalTime(*firing.wall));
    return object;
}

std::string RelaysText(RelayWord state) {
    std::string text;
    for (int relay = 0; relay < kRelayCount; ++relay) text += (state >> relay) & 1 ? '1' : '0';
    return text;
}

std::unique_ptr<RunReport> MakeTextRunReport(ReportOutput& output) {
    return std::make_unique<TextRunReport>(output);
}

std::unique_ptr<RunReport> MakeJsonRunReport(ReportOutput& output) {
    return std::make_unique<JsonRunReport>(output);
}

}  // namespace lexaro::cli
