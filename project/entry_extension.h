#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "scheduling/sun_time.h"
#include "scheduling/weekdays.h"

namespace lexaro {

// An entry line may carry up to three tokens after its fifth, each a blank-free "key=value":
// days= and sun= are read, any other is kept as it is. Readers without this extension ignore
// them, so the START token of a sun entry holds a time of day they can use instead.
inline constexpr int kMaxExtensionTokens = 3;

struct EntryExtension {
    WeekdaySet days = kEveryDay;
    SunTime sun;
    // Tokens this version does not read (unknown keys, bad values, a key given twice),
    // verbatim and in their order.
    std::vector<std::string> unknown;
    // One line each, for the user: what was not understood and that it is kept.
    std::vector<std::string> warnings;
};

// The extension tokens of an entry line: the blank-separated words after its fifth token that
// hold a "=" (stray "=" before a word dropped; words without one are ignored, as they always
// were), at most kMaxExtensionTokens + 1 of them.
std::vector<std::string_view> ExtensionTokens(std::string_view line);

// Reads the extension tokens of an entry line.
EntryExtension ReadEntryExtension(std::string_view line);

// Appends the extension tokens of an entry, each after a blank: days=, sun=, then the kept
// unknown tokens, no more than kMaxExtensionTokens in all (unknown ones past that are left
// out). Nothing for an entry without any.
void AppendEntryExtension(std::string& out, WeekdaySet days, SunTime sun,
                          const std::vector<std::string>& unknown);

// The line keeper of the reader (see LineSplitter): keeps what TokenizeLine needs of the first
// five tokens and, after them, up to four extension tokens verbatim (the fourth only to tell
// that there were more than three), each of at most 255 characters. Appending what is
// kept again keeps it unchanged, and ExtensionTokens gives the same words for it as for the
// whole line. Never more than about 2.5 KB.
void AppendEntryTokenizable(std::string& kept, std::string_view more);

}  // namespace lexaro
