#include "app/cli/program_json.h"

#include <cstdio>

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

Json ProgramJson(const TlxProgram& program, const std::string& file, std::int16_t port) {
    Json entries = Json::array();
    for (int row = 0; row < program.EntryCount(); ++row) {
        const ProgramEntry& entry = program.Entry(row);
        const StartValue start = entry.Start.load();
        Json object;
        object["row"] = row + 1;
        object["start"] = FixedNumber(start, 9);
        object["kind"] = KindName(StartKindOf(start));
        object["interval"] = FixedNumber(entry.Interval.load(), 9);
        object["iterations"] = entry.Iterations.load();
        object["pattern"] = Hex(entry.Pattern.load());
        object["relays"] = PatternText(entry.Pattern.load());
        // The file's days= and sun= values, for the entries that have them.
        if (entry.Days.load() != kEveryDay) object["days"] = FormatWeekdays(entry.Days);
        if (entry.Sun.load().IsSet()) object["sun"] = FormatSunTime(entry.Sun);
        entries.push_back(std::move(object));
    }
    Json object;
    object["file"] = file;
    // The port line widens the selector with its sign, as the saved file shows it.
    object["port"] = Hex(static_cast<std::uint32_t>(static_cast<std::int32_t>(port)));
    object["loop"] = program.Loop();
    if (const auto where = program.Location()) {
        Json location;
        location["latitude"] = FixedNumber(where->latitude, 6);
        location["longitude"] = FixedNumber(where->longitude, 6);
        object["location"] = std::move(location);
    }
    object["entries"] = std::move(entries);
    return object;
}

}  // namespace lexaro::cli
