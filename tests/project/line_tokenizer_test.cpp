/*
 * Checks TokenizeLine against a table of lines. Blanks and "=" separate tokens, and a run of them
 * counts as one break. A tab stays part of its token. Only the first eight tokens are kept, and
 * each is cut to 255 characters. AppendTokenizable is then fed each line in two pieces at every
 * possible break, and fed an endless line, to show that what it keeps tokenizes like the whole
 * line and stays bounded.
 */
#include "project/line_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lexaro {
namespace {

struct TokenCase {
    const char* name;
    std::string line;
    std::vector<std::string> tokens;
};

// Names the case in gtest's output instead of dumping its fields.
void PrintTo(const TokenCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<std::string> Tokens(const std::string& line) {
    const LineTokens t = TokenizeLine(line);
    std::vector<std::string> out;
    for (int i = 0; i < t.count; ++i) out.emplace_back(t[i]);
    return out;
}

class TokenizeLineTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenizeLineTest, SplitsAtBlanksAndEquals) {
    EXPECT_EQ(Tokens(GetParam().line), GetParam().tokens);
}

// Longer than the 255 characters a token keeps.
const std::string k300(300, '7');

INSTANTIATE_TEST_SUITE_P(
    Lines, TokenizeLineTest,
    ::testing::Values(
        TokenCase{"WriterForm",
                  "StateChange = -2.000000000 0.000000000 FFFE0001 0",
                  {"StateChange", "-2.000000000", "0.000000000", "FFFE0001", "0"}},
        TokenCase{"NoBlanksAroundEquals",
                  "StateChange=-2 0 fffe0001",
                  {"StateChange", "-2", "0", "fffe0001"}},
        TokenCase{"RunsOfSeparatorsAreOneBreak",
                  "  ==StateChange = =  1 ==2  ",
                  {"StateChange", "1", "2"}},
        TokenCase{"EqualsSeparatesLikeABlank", "a=b=c", {"a", "b", "c"}},
        TokenCase{"TabBelongsToItsToken", "StateChange\t= 1\t2", {"StateChange\t", "1\t2"}},
        TokenCase{"OnlySeparators", " = == ", {}}, TokenCase{"Empty", "", {}},
        TokenCase{"NinthAndLaterTokensDropped",
                  "k 1 2 3 4 5 6 7 8 9 10",
                  {"k", "1", "2", "3", "4", "5", "6", "7"}},
        TokenCase{"LongTokenKeepsFirst255", "k " + k300 + " x", {"k", std::string(255, '7'), "x"}},
        TokenCase{"Token255Kept", "k " + std::string(255, '7'), {"k", std::string(255, '7')}}),
    [](const auto& info) { return std::string(info.param.name); });

// What is kept of a line that arrives in pieces tokenizes as the whole line does, wherever the
// pieces break.
TEST(AppendTokenizable, KeepsTheTokensOfTheWholeLineAtEveryBreak) {
    const std::string lines[] = {
        "StateChange = -2.000000000 0.000000000 FFFE0001 0",
        "  ==StateChange = =  1 ==2  ",
        "StateChange\t= 1\t2",
        "k 1 2 3 4 5 6 7 8 9 10",
        "k " + k300 + " x " + k300,
        "=== ",
    };
    // Every cut from 0 to the full length is tried, so either piece may be empty. A cut inside a
    // 300-digit token checks that truncation gives the same 255 characters.
    for (const std::string& line : lines) {
        for (std::size_t cut = 0; cut <= line.size(); ++cut) {
            SCOPED_TRACE(line.substr(0, 40) + " cut at " + std::to_string(cut));
            std::string kept;
            AppendTokenizable(kept, std::string_view(line).substr(0, cut));
            AppendTokenizable(kept, std::string_view(line).substr(cut));
            EXPECT_EQ(Tokens(kept), Tokens(line));
        }
    }
}

// Alternating runs of 4096 digits and 4096 blanks make 1000 digit tokens. Only eight tokenize,
// each cut to 255 digits. kept may not exceed room for kMaxLineTokens tokens with one separator
// each.
TEST(AppendTokenizable, AnEndlessLineKeepsAboutTwoKilobytes) {
    std::string kept;
    const std::string separators(4096, ' ');
    const std::string digits(4096, '7');
    for (int i = 0; i < 2000; ++i) AppendTokenizable(kept, i % 2 ? separators : digits);
    EXPECT_LE(kept.size(), static_cast<std::size_t>(kMaxLineTokens) * (kMaxTokenLength + 1));
    EXPECT_EQ(Tokens(kept), std::vector<std::string>(8, std::string(255, '7')));
}

}  // namespace
}  // namespace lexaro
