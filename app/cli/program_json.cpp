/*
 * Turns a TlxProgram into one JSON object for show --json and renders relay patterns as text.
 * ProgramJson builds each entry as its own JsonObject and joins the entries into a JSON array by
 * hand. It then attaches that array, with the optional location object, to the outer object
 * through Raw, and PatternText gives each entry's relays field.
 */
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
    // Reached only for a value outside the enumerators, which is then reported as an offset.
    return "offset";
}

// Upper-case hex with no prefix or padding, so 255 gives "FF".
std::string Hex(std::uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%X", static_cast<unsigned>(value));
    return buffer;
}

}  // namespace

std::string PatternText(std::uint32_t pattern) {
    // Indexed by the value GetRelayAction returns, so the order of these characters must follow
    // RelayAction's values.
    static constexpr char kActions[] = {'0', '1', '-', '~'};  // by RelayAction
    std::string text;
    for (int relay = 0; relay < kRelayCount; ++relay)
        text += kActions[GetRelayAction(pattern, relay)];
    return text;
}

std::string ProgramJson(const TlxProgram& program, const std::string& file, std::int16_t port) {
    std::string entries = "[";
    for (int row = 0; row < program.EntryCount(); ++row) {
        const ProgramEntry& entry = program.Entry(row);
        const StartValue start = entry.Start.load();
        // A comma goes only between entries, so a program with no entries gives [].
        if (row > 0) entries += ',';
        JsonObject object;
        // Rows are numbered from 1. Start and interval keep nine decimals, and the pattern appears
        // twice, once as hex and once as per-relay text.
        object.Integer("row", row + 1)
            .Number("start", start, 9)
            .String("kind", KindName(StartKindOf(start)))
            .Number("interval", entry.Interval.load(), 9)
            .Integer("iterations", entry.Iterations.load())
            .String("pattern", Hex(entry.Pattern.load()))
            .String("relays", PatternText(entry.Pattern.load()));
        // The file's days= and sun= values, for the entries that have them.
        if (entry.Days.load() != kEveryDay) object.String("days", FormatWeekdays(entry.Days));
        if (entry.Sun.load().IsSet()) object.String("sun", FormatSunTime(entry.Sun));
        entries += object.Text();
    }
    entries += ']';
    // The port line widens the selector with its sign, as the saved file shows it.
    JsonObject object;
    // A port of -1 widens to the 32-bit -1 and prints as FFFFFFFF, while a port of 0x7F prints as
    // 7F.
    object.String("file", file)
        .String("port", Hex(static_cast<std::uint32_t>(static_cast<std::int32_t>(port))))
        .Bool("loop", program.Loop());
    // The location object appears only when the program has one, with six decimals for each
    // coordinate.
    if (const auto where = program.Location())
        object.Raw("location", JsonObject()
                                   .Number("latitude", where->latitude, 6)
                                   .Number("longitude", where->longitude, 6)
                                   .Text());
    // entries is already JSON text, so Raw inserts it unquoted as the last field.
    return object.Raw("entries", entries).Text();
}

}  // namespace lexaro::cli
