/*
 * Tests LineSplitter, which takes text in pieces through Feed and passes each line to a callback.
 * It also tests ReadLines, which does the same for a file descriptor. Every piece size is tried so
 * that line ends split between pieces are covered. A second callback form also receives each
 * line's number.
 */
#include "project/text_lines.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_folder.h"

namespace lexaro {
using namespace std::string_literals;
namespace {

struct LinesCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const LinesCase& c, std::ostream* out) {
    *out << c.name;
}

// The lines of a text fed in pieces of the given size.
std::vector<std::string> Lines(const std::string& text, std::size_t piece) {
    // Feeding stops once Feed returns false. Finish is still called, so a last line without a line
    // end is delivered.
    std::vector<std::string> lines;
    LineSplitter splitter([&](std::string_view line) { lines.emplace_back(line); });
    for (std::size_t i = 0; i < text.size(); i += piece)
        if (!splitter.Feed(std::string_view(text).substr(i, piece))) break;
    splitter.Finish();
    return lines;
}

class LineSplitterTest : public ::testing::TestWithParam<LinesCase> {};

// Every piece size, so that line ends split across pieces (CR | LF) are covered.
TEST_P(LineSplitterTest, SplitsAtEveryKindOfLineEnd) {
    const LinesCase& c = GetParam();
    // Piece sizes run to one past the text's length, so the whole text in a single piece is tried
    // too.
    for (std::size_t piece = 1; piece <= c.text.size() + 1; ++piece)
        EXPECT_EQ(Lines(c.text, piece), c.lines) << "piece size " << piece;
}

// The NUL cases use the s suffix so the string keeps the NUL and what follows it. A line cut short
// by the NUL, like b, is still delivered.
INSTANTIATE_TEST_SUITE_P(
    Texts, LineSplitterTest,
    ::testing::Values(LinesCase{"CrLf", "a b\r\ncd\r\n", {"a b", "cd"}},
                      LinesCase{"LoneCr", "a b\rcd\r", {"a b", "cd"}},
                      LinesCase{"LoneLf", "a b\ncd\n", {"a b", "cd"}},
                      LinesCase{"Mixed", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
                      LinesCase{"LastLineWithoutEnd", "a\r\nlast", {"a", "last"}},
                      LinesCase{"EmptyLinesSkipped", "\r\n\r\na\n\n\r\rb\r\n\r\n", {"a", "b"}},
                      LinesCase{"NulEndsTheText", "a\r\nb\0c\r\nd\r\n"s, {"a", "b"}},
                      LinesCase{"NulAtStart", "\0a\r\n"s, {}}, LinesCase{"Empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each line comes with its number as an editor counts it: CR LF ends one line, empty lines count.
TEST(LineSplitter, NumbersTheLinesWhereverThePiecesBreak) {
    const std::string text = "a\r\n\r\nb\rc\n\nd\r\n\re";
    const std::vector<std::pair<std::string, long>> expected = {
        {"a", 1}, {"b", 3}, {"c", 4}, {"d", 6}, {"e", 8}};
    for (std::size_t piece = 1; piece <= text.size(); ++piece) {
        std::vector<std::pair<std::string, long>> lines;
        LineSplitter splitter(
            [&](std::string_view line, long number) { lines.emplace_back(line, number); },
            LineSplitter::KeepAll);
        // Feed's result is not checked here because the text holds no NUL.
        for (std::size_t i = 0; i < text.size(); i += piece)
            splitter.Feed(std::string_view(text).substr(i, piece));
        splitter.Finish();
        EXPECT_EQ(lines, expected) << "piece size " << piece;
    }
}

TEST(ReadLines, ReadsAFileLargerThanOneReadPiece) {
    test_support::TempFolder folder;
    std::string text;
    std::vector<std::string> expected;
    // 100000 lines mixing all three line ends make a file many times larger than one read piece.
    for (int i = 0; i < 100000; ++i) {
        expected.push_back("line " + std::to_string(i));
        text += expected.back() + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
    }
    const std::string file = folder.Write("big.txt", text);
    const int fd = open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::vector<std::string> lines;
    EXPECT_TRUE(ReadLines(fd, [&](std::string_view line) { lines.emplace_back(line); }));
    close(fd);
    EXPECT_EQ(lines, expected);
}

TEST(ReadLines, ReportsAReadFailure) {
    std::vector<std::string> lines;
    // -1 is no descriptor, so the read fails, ReadLines returns false and errno is EBADF.
    EXPECT_FALSE(ReadLines(-1, [&](std::string_view line) { lines.emplace_back(line); }));
    EXPECT_EQ(errno, EBADF);
}

}  // namespace
}  // namespace lexaro
