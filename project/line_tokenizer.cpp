#include "project/line_tokenizer.h"

#include <algorithm>

namespace lexaro {
namespace {

bool IsSeparator(char c) {
    return c == ' ' || c == '=';
}

}  // namespace

LineTokens TokenizeLine(std::string_view line) {
    LineTokens tokens;
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (tokens.count < kMaxLineTokens) {
        while (i < n && IsSeparator(line[i])) ++i;
        if (i == n) break;
        const std::size_t begin = i;
        while (i < n && !IsSeparator(line[i])) ++i;
        const std::size_t length = std::min(i - begin, kMaxTokenLength);
        tokens.token[static_cast<std::size_t>(tokens.count++)] = line.substr(begin, length);
    }
    return tokens;
}

}  // namespace lexaro
