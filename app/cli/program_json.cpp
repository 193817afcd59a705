#include "app/cli/program_json.h"

#include <cstdio>

#include "app/cli/json_line.h"
#include "scheduling/tTProg.h"

namespace lexaro::cli {
namespace {

const char* KindName(StartKind kind) {
    switch (kind) {
        case StartKind::skOffset:
            return "offset";
        case StartKind::skTimeOfDay:
            return "time of day";
        case StartKind::skDateTime:
            return "date";
    }
    return "offset";
}

std::string Hex(std::uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%X", static_cast<unsigned>(value));
    return buffer;
}

}  // namespace

std::string PatternText(std::uint32_t pattern) {
    static constexpr char kActions[] = {'0', '1', '-', '~'};  // by RelayAction
    std::string text;
    for (int relay = 0; relay < kRelayCount; ++relay)
        text += kActions[GetRelayAction(pattern, relay)];
    return text;
}

std::optional<std::uint32_t> ParsePatternText(std::string_view text) {
    if (text.size() != kRelayCount) return std::nullopt;
    PatternWord word = PatternKeepAll;
    for (int relay = 0; relay < kRelayCount; ++relay) {
        RelayAction action;
        switch (text[static_cast<std::size_t>(relay)]) {
            case '1':
                action = raOn;
                break;
            case '0':
                action = raOff;
                break;
            case '-':
                action = raUnchanged;
                break;
            case '~':
                action = raToggle;
                break;
            default:
                return std::nullopt;
        }
        word = SetRelayAction(word, relay, action);
    }
    return word;
}

std::string ProgramJson(const TlxProgram& program, const std::string& file, std::int16_t port) {
    std::string entries = "[";
    for (int row = 0; row < program.EntryCount(); ++row) {
        const ProgramEntry& entry = program.Entry(row);
        const StartValue start = entry.Start.load();
        if (row > 0) entries += ',';
        entries += JsonObject()
                       .Integer("row", row + 1)
                       .Number("start", start, 9)
                       .String("kind", KindName(StartKindOf(start)))
                       .Number("interval", entry.Interval.load(), 9)
                       .Integer("iterations", entry.Iterations.load())
                       .String("pattern", Hex(entry.Pattern.load()))
                       .String("relays", PatternText(entry.Pattern.load()))
                       .Text();
    }
    entries += ']';
    // The port line widens the selector with its sign, as the saved file shows it.
    return JsonObject()
        .String("file", file)
        .String("port", Hex(static_cast<std::uint32_t>(static_cast<std::int32_t>(port))))
        .Bool("loop", program.Loop())
        .Raw("entries", entries)
        .Text();
}

}  // namespace lexaro::cli
