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

void AppendTokenizable(std::string& kept, std::string_view more) {
    // kept is tokens, each but the last followed by one blank; a blank at the end means the last
    // token has ended.
    const std::size_t last_break = kept.rfind(' ');
    int ended_tokens = static_cast<int>(std::count(kept.begin(), kept.end(), ' '));
    std::size_t token_length =
        last_break == std::string::npos ? kept.size() : kept.size() - last_break - 1;
    for (const char c : more) {
        if (ended_tokens == kMaxLineTokens) return;
        if (IsSeparator(c)) {
            if (token_length > 0) {
                kept.push_back(' ');
                ++ended_tokens;
                token_length = 0;
            }
        } else if (token_length < kMaxTokenLength) {
            kept.push_back(c);
            ++token_length;
        } else {
            ++token_length;  // beyond the kept part of a long token
        }
    }
}

}  // namespace lexaro
