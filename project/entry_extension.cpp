#include "project/entry_extension.h"

#include <algorithm>

#include "project/line_tokenizer.h"

namespace lexaro {
namespace {

// Tokens before the extension: the key and the four values.
constexpr int kEntryTokens = 5;
// Words kept after them: one more than read, to tell that there were more.
constexpr int kKeptWords = kMaxExtensionTokens + 1;

bool IsTokenSeparator(char c) {
    return c == ' ' || c == '=';
}

}  // namespace

std::vector<std::string_view> ExtensionTokens(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    const std::size_t n = line.size();
    for (int token = 0; token < kEntryTokens; ++token) {
        while (i < n && IsTokenSeparator(line[i])) ++i;
        if (i == n) return words;
        while (i < n && !IsTokenSeparator(line[i])) ++i;
    }
    while (static_cast<int>(words.size()) < kKeptWords) {
        while (i < n && IsTokenSeparator(line[i])) ++i;
        if (i == n) break;
        const std::size_t begin = i;
        while (i < n && line[i] != ' ') ++i;
        const std::string_view word = line.substr(begin, std::min(i - begin, kMaxTokenLength));
        // A word without "=" is no extension token; readers have always ignored those.
        if (word.find('=') != std::string_view::npos) words.push_back(word);
    }
    return words;
}

EntryExtension ReadEntryExtension(std::string_view line) {
    EntryExtension extension;
    const std::vector<std::string_view> words = ExtensionTokens(line);
    bool days_read = false;
    bool sun_read = false;
    for (std::size_t w = 0; w < words.size(); ++w) {
        const std::string_view word = words[w];
        const std::string quoted = "\"" + std::string(word) + "\"";
        if (static_cast<int>(w) == kMaxExtensionTokens) {
            extension.warnings.push_back("more than " + std::to_string(kMaxExtensionTokens) +
                                         " tokens after the fifth: " + quoted +
                                         " and what follows left out");
            break;
        }
        const std::size_t equals = word.find('=');
        const std::string_view key = word.substr(0, equals);
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view() : word.substr(equals + 1);
        bool read = false;
        if (key == "days" && !days_read) {
            if (const auto days = ParseWeekdays(value)) {
                extension.days = *days;
                read = days_read = true;
            } else {
                extension.warnings.push_back("bad days " + quoted + " kept as it is");
            }
        } else if (key == "sun" && !sun_read) {
            if (const auto sun = ParseSunTime(value)) {
                extension.sun = *sun;
                read = sun_read = true;
            } else {
                extension.warnings.push_back("bad sun time " + quoted + " kept as it is");
            }
        } else if (key == "days" || key == "sun") {
            extension.warnings.push_back("second " + std::string(key) + "= token " + quoted +
                                         " kept as it is");
        } else {
            extension.warnings.push_back("unknown token " + quoted + " kept as it is");
        }
        if (!read) extension.unknown.emplace_back(word);
    }
    return extension;
}

void AppendEntryExtension(std::string& out, WeekdaySet days, SunTime sun,
                          const std::vector<std::string>& unknown) {
    int written = 0;
    if (days != kEveryDay) {
        out += " days=";
        out += FormatWeekdays(days);
        ++written;
    }
    if (sun.IsSet()) {
        out += " sun=";
        out += FormatSunTime(sun);
        ++written;
    }
    for (const std::string& token : unknown) {
        if (written == kMaxExtensionTokens) break;
        out += ' ';
        out += token;
        ++written;
    }
}

void AppendEntryTokenizable(std::string& kept, std::string_view more) {
    // kept is items, each but the last followed by one blank; a blank at the end means the last
    // item has ended. The first five items are tokens, which a blank or "=" ends; the words
    // after them end at a blank only, and one without "=" goes as it ends.
    constexpr int kMaxItems = kEntryTokens + kKeptWords;
    const std::size_t last_break = kept.rfind(' ');
    int ended = static_cast<int>(std::count(kept.begin(), kept.end(), ' '));
    std::size_t length =
        last_break == std::string::npos ? kept.size() : kept.size() - last_break - 1;
    for (const char c : more) {
        if (ended == kMaxItems) return;
        const bool in_words = ended >= kEntryTokens;
        const bool ends_item = c == ' ' || (c == '=' && (!in_words || length == 0));
        if (ends_item) {
            if (length > 0 && in_words &&
                kept.find('=', kept.size() - std::min(length, kMaxTokenLength)) ==
                    std::string::npos) {
                kept.resize(kept.size() - std::min(length, kMaxTokenLength));  // no "=": dropped
                length = 0;
            } else if (length > 0) {
                kept.push_back(' ');
                ++ended;
                length = 0;
            }
        } else if (length < kMaxTokenLength) {
            kept.push_back(c);
            ++length;
        } else {
            ++length;  // beyond the kept part of a long item
        }
    }
}

}  // namespace lexaro
