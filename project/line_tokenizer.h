#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace lexaro {

// The reader keeps at most eight tokens of a line, each of at most 255 characters.
inline constexpr int kMaxLineTokens = 8;
inline constexpr std::size_t kMaxTokenLength = 255;

// The tokens of one project file line. They point into the line, which must outlive them.
struct LineTokens {
    std::array<std::string_view, kMaxLineTokens> token;
    int count = 0;

    std::string_view operator[](int i) const { return token[static_cast<std::size_t>(i)]; }
};

// Splits a line into tokens: maximal runs of characters that are neither a blank nor "=". Blanks
// and "=" are interchangeable, and any run of them counts as one break; a tab belongs to the
// token it stands in. Tokens after the eighth are dropped and a token longer than 255 characters
// keeps its first 255, so no line, however long, reaches beyond the reader's limits.
LineTokens TokenizeLine(std::string_view line);

// Appends more of an unfinished line to kept, keeping only what TokenizeLine can use: runs of
// separators become one blank, a token stops growing at 255 characters and nothing after the
// eighth token is kept. kept must hold only what earlier calls appended. TokenizeLine gives the
// same tokens for kept as for the whole line, and kept never grows beyond about 2 KB, however
// long the line.
void AppendTokenizable(std::string& kept, std::string_view more);

}  // namespace lexaro
