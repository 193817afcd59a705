#include "scheduling/weekdays.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>
#include <vector>

namespace lexaro {
namespace {

constexpr std::array<std::string_view, kWeekdayCount> kNames = {"Mo", "Tu", "We", "Th",
                                                                "Fr", "Sa", "Su"};

std::optional<int> ParseDay(std::string_view text) {
    if (text.size() != 2) return std::nullopt;
    for (int day = 0; day < kWeekdayCount; ++day) {
        const std::string_view name = kNames[static_cast<std::size_t>(day)];
        if (std::toupper(static_cast<unsigned char>(text[0])) == name[0] &&
            std::tolower(static_cast<unsigned char>(text[1])) == name[1])
            return day;
    }
    return std::nullopt;
}

}  // namespace

std::string_view WeekdayName(int weekday) {
    return kNames[static_cast<std::size_t>(weekday)];
}

int WeekdayOfLocal(Nanoseconds local) {
    // 1970-01-01 was a Thursday (3 counting from Monday).
    const Nanoseconds day = FloorDiv(local, kNanosecondsPerDay);
    return static_cast<int>(((day + 3) % 7 + 7) % 7);
}

std::optional<WeekdaySet> ParseWeekdays(std::string_view text) {
    if (text.empty()) return std::nullopt;
    WeekdaySet days = 0;
    for (;;) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const std::size_t dash = item.find('-');
        const auto first = ParseDay(item.substr(0, dash));
        if (!first) return std::nullopt;
        int last = *first;
        if (dash != std::string_view::npos) {
            const auto end = ParseDay(item.substr(dash + 1));
            if (!end) return std::nullopt;
            last = *end;
        }
        for (int day = *first;; day = (day + 1) % kWeekdayCount) {
            days |= WeekdayBit(day);
            if (day == last) break;
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return days;
}

std::string FormatWeekdays(WeekdaySet days, std::string_view range_mark) {
    days &= kAllSevenDays;
    if (days == kEveryDay) return {};
    if (days == kAllSevenDays)
        return std::string(kNames[0]) + std::string(range_mark) + std::string(kNames[6]);
    // Runs of days in a row, starting after a day that is not in the set, so that a run over
    // the week's end (Sa, Su, Mo) stays one run. Listed in week order of their first day.
    int begin = 0;
    while (days & WeekdayBit(begin)) ++begin;
    struct Run {
        int first;
        int length;
    };
    std::vector<Run> runs;
    for (int i = 1; i <= kWeekdayCount; ++i) {
        const int day = (begin + i) % kWeekdayCount;
        if (!(days & WeekdayBit(day))) continue;
        if (!runs.empty() && (runs.back().first + runs.back().length) % kWeekdayCount == day)
            ++runs.back().length;
        else
            runs.push_back({day, 1});
    }
    // Ranges and single days, each listed by the first day of the week it holds: a range over
    // the week's end holds Monday.
    std::vector<std::pair<int, std::string>> items;
    for (const Run& run : runs) {
        if (run.length >= 3) {
            const int last = (run.first + run.length - 1) % kWeekdayCount;
            const int key = run.first + run.length > kWeekdayCount ? -1 : run.first;
            items.emplace_back(key, std::string(WeekdayName(run.first)) + std::string(range_mark) +
                                        std::string(WeekdayName(last)));
        } else {
            for (int k = 0; k < run.length; ++k) {
                const int day = (run.first + k) % kWeekdayCount;
                items.emplace_back(day, std::string(WeekdayName(day)));
            }
        }
    }
    std::sort(items.begin(), items.end());
    std::string text;
    for (const auto& item : items) {
        if (!text.empty()) text += ',';
        text += item.second;
    }
    return text;
}

}  // namespace lexaro
