// The extension of the project file: days= and sun= after an entry's fifth token, unknown
// tokens kept, the Location line, and files without any of it unchanged.

#include "project/entry_extension.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/notifier.h"
#include "project/line_tokenizer.h"
#include "project/number_forms.h"
#include "project/project_file.h"
#include "tests/project/project_test_util.h"
#include "tests/support/temp_folder.h"
#include "tests/support/time_zone.h"
#include "tests/support/virtual_time.h"

namespace lexaro {
namespace {

using test_support::ReadBytes;
using test_support::StoredEntries;
using test_support::TempFolder;

// The day set the tests expect for days=Mo-Fr. The cases below read days=Mo as 0x01 and days=Sa,Su
// as 0x60, so each weekday takes one bit from Monday upward, and the five low bits are Monday to
// Friday.
constexpr WeekdaySet kWorkdays = 0x1F;
// Start of the virtual clock, in days. The expected sunrise and dusk starts in the round trip hold
// only for this day, together with the Berlin zone and the file's Location line.
constexpr DateTime kMonday21December2026Noon = 46377.5;

// Copies each view that ExtensionTokens yields into a string, so gtest can compare the result and
// it outlives the argument.
std::vector<std::string> Words(std::string_view line) {
    std::vector<std::string> words;
    for (const std::string_view w : ExtensionTokens(line)) words.emplace_back(w);
    return words;
}

// TokenizeLine keeps up to eight tokens, but only the key and its four values are wanted here. The
// min keeps a shorter line such as "StateChange 1 2" to its three tokens.
std::vector<std::string> FirstFiveTokens(std::string_view line) {
    const LineTokens tokens = TokenizeLine(line);
    std::vector<std::string> out;
    for (int i = 0; i < std::min(tokens.count, 5); ++i) out.emplace_back(tokens[i]);
    return out;
}

TEST(ExtensionTokens, AreTheWordsWithEqualsAfterTheFifthToken) {
    EXPECT_EQ(Words("StateChange = 0.75 0 FF 0 days=Mo-Fr sun=set-00:30 x=1"),
              (std::vector<std::string>{"days=Mo-Fr", "sun=set-00:30", "x=1"}));
    // The fifth token may end at "="; a word without one is ignored as before.
    EXPECT_EQ(Words("StateChange=0.75 0 FF 0=days=Sa,Su extra tokens"),
              (std::vector<std::string>{"days=Sa,Su"}));
    // "=" separates like a blank, so "days" is itself the fifth token and "Mo" is the sixth. "Mo"
    // has no "=" and is skipped, so no word qualifies.
    EXPECT_EQ(Words("StateChange = 0.75 0 FF days=Mo"), std::vector<std::string>{});
    // Five words carry "=", but at most four come back, so e=5 is dropped.
    EXPECT_EQ(Words("StateChange 1 2 3 4 a=1 b=2 c=3 d=4 e=5"),
              (std::vector<std::string>{"a=1", "b=2", "c=3", "d=4"}));
}

// A line that arrives in pieces keeps its first five tokens and its extension tokens,
// wherever the pieces break.
TEST(AppendEntryTokenizable, KeepsTokensAndExtensionAtEveryBreak) {
    // This is longer than the tokenizer keeps of one token, so some cuts fall inside a token that
    // gets truncated.
    const std::string long_value(300, 'v');
    const std::string lines[] = {
        "StateChange = 0.750000000 0.000000000 FF 0 days=Mo-Fr sun=set-00:30 future=1",
        "  StateChange==0.75  0 FF 0 ==days=Sa,Su  junk  sun=rise=x  a=b c=d",
        "StateChange = -2 0 1 0 extra tokens",
        "StateChange 1 2 3 4 k=" + long_value + " z=1",
        "StateChange 1 2",
        "k " + std::string(300, '7') + " x " + std::string(300, '7'),
    };
    // Every cut from 0 to the full length is tried, both ends included, so either piece may be
    // empty. Both pieces go into the same string. The kept string need not equal the line; it only
    // has to give the same first five tokens and the same extension words.
    for (const std::string& line : lines) {
        for (std::size_t cut = 0; cut <= line.size(); ++cut) {
            SCOPED_TRACE(line.substr(0, 40) + " cut at " + std::to_string(cut));
            std::string kept;
            AppendEntryTokenizable(kept, std::string_view(line).substr(0, cut));
            AppendEntryTokenizable(kept, std::string_view(line).substr(cut));
            EXPECT_EQ(FirstFiveTokens(kept), FirstFiveTokens(line));
            EXPECT_EQ(Words(kept), Words(line));
        }
    }
}

// Five short tokens "t " come first, then 1995 words of "k=" and 4096 digits. The bound allows two
// bytes for each short token plus four extension words cut to kMaxTokenLength, each with one
// separator, so kept cannot grow past that however long the line runs.
TEST(AppendEntryTokenizable, AnEndlessLineKeepsLittle) {
    std::string kept;
    const std::string word = "k=" + std::string(4096, '7') + " ";
    for (int i = 0; i < 2000; ++i) AppendEntryTokenizable(kept, i < 5 ? "t " : word);
    EXPECT_LE(kept.size(), 5 * 2 + 4 * (kMaxTokenLength + 1));
    // As in the five-word case above, only four extension words remain.
    EXPECT_EQ(Words(kept).size(), 4u);
}

// Each case gives the tail after the fifth token and what ReadEntryExtension must make of it: the
// day set, the sun time, the tokens kept as they are, and the warnings in order. Without a valid
// days= the set stays kEveryDay, and without a valid sun= the sun time stays default. In the first
// case sun=set-00:30 is 30 minutes before sunset, so -1800 seconds. In the fourth case the first
// days= wins (0x01) and the second is kept with a warning. In the last case three unknown tokens
// are kept and the fourth is left out with its own warning.
TEST(ReadEntryExtension, ReadsKnownTokensAndKeepsTheRestWithAWarning) {
    struct Case {
        const char* tail;
        WeekdaySet days;
        SunTime sun;
        std::vector<std::string> kept;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"days=Mo-Fr sun=set-00:30", kWorkdays, {-1800, SolarEvent::Set}, {}, {}},
        {"future=yes days=Sa,Su",
         0x60,
         {},
         {"future=yes"},
         {"unknown token \"future=yes\" kept as it is"}},
        {"days=Xx sun=noon",
         kEveryDay,
         {},
         {"days=Xx", "sun=noon"},
         {"bad days \"days=Xx\" kept as it is", "bad sun time \"sun=noon\" kept as it is"}},
        {"days=Mo days=Tu",
         0x01,
         {},
         {"days=Tu"},
         {"second days= token \"days=Tu\" kept as it is"}},
        {"a=1 b=2 c=3 d=4",
         kEveryDay,
         {},
         {"a=1", "b=2", "c=3"},
         {"unknown token \"a=1\" kept as it is", "unknown token \"b=2\" kept as it is",
          "unknown token \"c=3\" kept as it is",
          "more than 3 tokens after the fifth: \"d=4\" and what follows left out"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        // The fixed prefix makes "0" the fifth token, so every word of the tail is an extension
        // word.
        const EntryExtension e =
            ReadEntryExtension(std::string("StateChange = 0.25 0 FF 0 ") + c.tail);
        EXPECT_EQ(e.days, c.days);
        EXPECT_EQ(e.sun, c.sun);
        EXPECT_EQ(e.unknown, c.kept);
        EXPECT_EQ(e.warnings, c.warnings);
    }
}

TEST(AppendEntryExtension, WritesKnownTokensFirstAndNoMoreThanThree) {
    std::string out;
    // Nothing is written for every day, no sun time and no extra tokens, so a plain entry line
    // keeps its old form.
    AppendEntryExtension(out, kEveryDay, {}, {});
    EXPECT_EQ(out, "");
    // Days, sun time and then extras are written, each with a leading blank. 900 seconds after
    // sunrise prints as rise+00:15. With three tokens already written, b=2 is left out.
    AppendEntryExtension(out, kWorkdays, {900, SolarEvent::Rise}, {"a=1", "b=2"});
    EXPECT_EQ(out, " days=Mo-Fr sun=rise+00:15 a=1");
}

// Installs the recording notifier for each test and removes it on teardown. Members are built in
// declaration order: the time zone is in force before anything else and undone last, and platform_
// exists before program_, which is built on it.
class ExtendedFile : public ::testing::Test {
  protected:
    ExtendedFile() { InstallNotifier(&messages_); }
    ~ExtendedFile() override { InstallNotifier(nullptr); }

    // Each warning is appended with its file line number. warnings_ is never reset here, so a test
    // that loads twice either clears it in between or counts both loads.
    LoadResult Load(const std::string& path) {
        ProjectNotifications notifications;
        notifications.Warning = [this](long line, const std::string& text) {
            warnings_.emplace_back(line, text);
        };
        return LoadProject(program_, path, notifications);
    }
    // Saves into the temporary folder and returns the bytes written. A failed save is recorded as
    // a test failure, but the file is still read.
    std::string Save(const std::string& name) {
        const std::string path = folder_.File(name);
        EXPECT_TRUE(SaveProject(program_, path, 0x378));
        return ReadBytes(path);
    }

    ScopedTimeZone zone_{kBerlin};
    VirtualTimerPlatform platform_{kMonday21December2026Noon};
    TlxProgram program_{platform_};
    RecordingNotifier messages_;
    TempFolder folder_;
    std::vector<std::pair<long, std::string>> warnings_;
};

TEST_F(ExtendedFile, EveryTokenSurvivesARoundTrip) {
    const std::string text =
        "Port = 378\r\n"
        "looping = 0\r\n"
        "Location = 52.52 13.405\r\n"
        "StateChange = 0.270833333 0.000000000 FFFE0001 0 days=Mo-Fr\r\n"
        "StateChange = 0.916666667 0.000000000 FFFE0000 0 days=Sa,Su future=2 x=y\r\n"
        "StateChange = 0.333333333 0.000000000 FFFD0002 0 days=Mo,We,Fr sun=rise+00:15:07\r\n"
        "StateChange = 0.500000000 60.000000000 FFFB0004 3 sun=dusk days=Xx\r\n";
    ASSERT_EQ(Load(folder_.Write("in.lxp", text)), LoadResult::lrLoaded);
    ASSERT_EQ(program_.Location(), (GeoLocation{52.52, 13.405}));
    // Four StateChange lines give four entries, sorted by start. 0.270833333 is 06:30, the sunrise
    // entry falls about 08:30, the dusk entry about 16:36, and 0.916666667 is 22:00. That is why
    // the weekend entry sits at index 3 although it is the second entry line.
    ASSERT_EQ(program_.EntryCount(), 4);
    const ProgramEntry& workdays = program_.Entry(0);
    EXPECT_EQ(workdays.Days.load(), kWorkdays);
    EXPECT_FALSE(workdays.Sun.load().IsSet());
    const ProgramEntry& weekend = program_.Entry(3);
    EXPECT_EQ(weekend.ExtraTokens, (std::vector<std::string>{"future=2", "x=y"}));
    // rise+00:15:07 reads as 15*60 + 7 = 907 seconds after sunrise.
    EXPECT_EQ(program_.Entry(1).Sun.load(), (SunTime{907, SolarEvent::Rise}));
    EXPECT_EQ(program_.Entry(2).Sun.load(), (SunTime{0, SolarEvent::Dusk}));
    // days=Xx is not a valid day set, so it is kept among the extra tokens instead of being read.
    EXPECT_EQ(program_.Entry(2).ExtraTokens, std::vector<std::string>{"days=Xx"});
    EXPECT_EQ(warnings_, (std::vector<std::pair<long, std::string>>{
                             {5, "unknown token \"future=2\" kept as it is"},
                             {5, "unknown token \"x=y\" kept as it is"},
                             {7, "bad days \"days=Xx\" kept as it is"}}));

    const std::string saved = Save("out.lxp");
    // Sorted rows; a sun entry's START is today's event, here 08:15 + 0:15:07 and 16:36.
    std::vector<std::string> lines;
    // Splits at each CRLF. Text after the last CRLF would be dropped, so a count of seven also
    // shows that every line ends in CRLF.
    for (std::size_t at = 0, end; (end = saved.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(saved.substr(at, end - at));
    ASSERT_EQ(lines.size(), 7u);
    // The Location line is written after Port and looping and before the entries, with its numbers
    // as they were read.
    EXPECT_EQ(lines[2], "Location = 52.52 13.405");
    EXPECT_EQ(lines[3], "StateChange = 0.270833333 0.000000000 FFFE0001 0 days=Mo-Fr");
    EXPECT_EQ(lines[6], "StateChange = 0.916666667 0.000000000 FFFE0000 0 days=Sa,Su future=2 x=y");
    // Only the tail is fixed here. A sun entry's start is computed from the day's event, so its
    // digits are checked below within a tolerance.
    EXPECT_TRUE(lines[4].ends_with(" 0.000000000 FFFD0002 0 days=Mo,We,Fr sun=rise+00:15:07"));
    // Known tokens are written first, so sun=dusk precedes the kept days=Xx.
    EXPECT_TRUE(lines[5].ends_with(" 60.000000000 FFFB0004 3 sun=dusk days=Xx"));
    // The reference table's sunrise (08:14:54) and dusk (16:35:37) that day, within 2 minutes.
    const double rise_start = ReadDecimal(FirstFiveTokens(lines[4])[1]);
    const double dusk_start = ReadDecimal(FirstFiveTokens(lines[5])[1]);
    // The expected value is 8*3600 + 14*60 + 54 = 29694 seconds plus the 907-second offset, so
    // 30601, within 120 seconds.
    EXPECT_NEAR(rise_start * 86400, 8 * 3600 + 14 * 60 + 54 + 907, 120);
    // The expected value is 16*3600 + 35*60 + 37 = 59737 seconds; dusk has no offset.
    EXPECT_NEAR(dusk_start * 86400, 16 * 3600 + 35 * 60 + 37, 120);

    // Read again and written again: the same bytes.
    warnings_.clear();
    // The saved file carries every token, so loading it and saving again must give the same bytes.
    ASSERT_EQ(Load(folder_.File("out.lxp")), LoadResult::lrLoaded);
    EXPECT_EQ(Save("again.lxp"), saved);
}

TEST_F(ExtendedFile, ASunEntryWithoutLocationIsRefusedNamingItsLine) {
    const std::string path = folder_.Write("sun.lxp",
                                           "Port = 378\n"
                                           "looping = 1\n"
                                           "\n"
                                           "StateChange = 0.25 0 FF 0 days=Mo-Fr\n"
                                           "StateChange = 0.75 0 0 0 sun=set-00:30\n");
    // Loop is set false while the file says looping = 1. The refused load leaves it false and the
    // program empty, so nothing from the file is applied.
    program_.SetLoop(false);
    EXPECT_EQ(Load(path), LoadResult::lrRefused);
    EXPECT_EQ(program_.EntryCount(), 0);
    EXPECT_FALSE(program_.Loop());
    ASSERT_EQ(messages_.Messages().size(), 1u);
    EXPECT_EQ(messages_.Messages()[0].text,
              "Cannot load " + path +
                  ": line 5 fires at a solar event, but the file has no \"Location = LATITUDE "
                  "LONGITUDE\" line");
}

TEST_F(ExtendedFile, LocationMayFollowTheEntriesAndABadOneIsAWarning) {
    // A Location line after the sun entry still counts, so the load is accepted.
    ASSERT_EQ(Load(folder_.Write("late.lxp",
                                 "StateChange = 0.75 0 0 0 sun=set\r\n"
                                 "Location = -33.8688 151.2093\r\n")),
              LoadResult::lrLoaded);
    EXPECT_EQ(program_.Location(), (GeoLocation{-33.8688, 151.2093}));

    // Both Location lines are bad: one has a latitude of 95 and one has a word for the latitude.
    // Each gives a warning, and the load still succeeds.
    ASSERT_EQ(Load(folder_.Write("bad.lxp", "Location = 95 10\r\nLocation = north 10\r\n")),
              LoadResult::lrLoaded);
    EXPECT_EQ(program_.Location(), std::nullopt);  // a load replaces the previous location
    // warnings_ was not cleared after the first load, so the count of two also shows that late.lxp
    // gave none.
    ASSERT_EQ(warnings_.size(), 2u);
    EXPECT_EQ(warnings_[0].first, 1);
    EXPECT_EQ(warnings_[1].first, 2);
    EXPECT_NE(warnings_[0].second.find("bad Location line"), std::string::npos);
}

// Files written before the extension: no warning, no new token or line, and what one save
// writes the next writes again byte for byte.
TEST_F(ExtendedFile, FilesWithoutTheExtensionAreWrittenAsBefore) {
    // Collects every .lxp file in the fixture and example folders; none of them uses the
    // extension.
    std::vector<std::filesystem::path> files;
    for (const char* folder : {LEXARO_FIXTURES_DIR, LEXARO_EXAMPLES_DIR})
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().extension() == ".lxp") files.push_back(entry.path());
    // At least ten files are required, so the test cannot pass on nearly empty folders.
    ASSERT_GE(files.size(), 10u);
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        warnings_.clear();
        ASSERT_EQ(Load(file.string()), LoadResult::lrLoaded);
        EXPECT_EQ(warnings_.size(), 0u);
        // Kept to compare with what the saved file reads back as.
        const auto entries = StoredEntries(program_);
        const std::string saved = Save("first.lxp");
        // No days=, sun= or Location is written when the loaded file had none.
        EXPECT_EQ(saved.find("days="), std::string::npos);
        EXPECT_EQ(saved.find("sun="), std::string::npos);
        EXPECT_EQ(saved.find("Location"), std::string::npos);
        // Four values after the key on every entry line, as the old writer wrote them.
        for (std::size_t at = saved.find("StateChange"); at != std::string::npos;
             at = saved.find("StateChange", at + 1))
            EXPECT_EQ(TokenizeLine(saved.substr(at, saved.find("\r\n", at) - at)).count, 5);
        // Reading the saved file must give the same entries, and saving again the same bytes.
        ASSERT_EQ(Load(folder_.File("first.lxp")), LoadResult::lrLoaded);
        EXPECT_EQ(StoredEntries(program_), entries);
        EXPECT_EQ(Save("second.lxp"), saved);
    }
}

}  // namespace
}  // namespace lexaro
