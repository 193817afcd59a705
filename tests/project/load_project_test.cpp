/*
 * Tests LoadProject end to end on files written to a temporary folder. A parameterised table gives
 * one reading rule per file: the text, the Loop flag before the load, and the entries and flag the
 * program holds after it, compared through StoredEntries. A fixture with a recording notifier then
 * checks the ProjectLoading and ProjectLoaded callbacks, paths that are missing, folders or cannot
 * be opened, and ExistsAndIsNotAFolder. The last test loads while a run is going on the real clock
 * and checks that the run stops before the entries change.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/notifier.h"
#include "project/file_replacement.h"
#include "project/project_file.h"
#include "tests/project/project_test_util.h"
#include "tests/support/temp_folder.h"
#include "tests/support/virtual_time.h"
#include "tests/support/watchdog.h"

namespace lexaro {
namespace {

using namespace std::string_literals;
using test_support::StoredEntries;
using test_support::StoredEntry;
using test_support::TempFolder;

// The text as the writer puts it, with CRLF line ends. Its entries are already in sort order, so
// kWorkedEntries lists them as the file does.
const std::string kWorkedExample =
    "Port = 378\r\n"
    "looping = 0\r\n"
    "StateChange = -2.000000000 0.000000000 FFFE0001 0\r\n"
    "StateChange = -5.000000000 1.500000000 FFFF0002 4\r\n"
    "StateChange = -60.000000000 0.000000000 0 0\r\n"
    "StateChange = 0.750000000 0.000000000 FF7F0000 0\r\n";

// Each StoredEntry holds the four values of an entry line, in file order.
const std::vector<StoredEntry> kWorkedEntries = {
    {-2, 0, 0xFFFE0001, 0}, {-5, 1.5, 0xFFFF0002, 4}, {-60, 0, 0, 0}, {0.75, 0, 0xFF7F0000, 0}};

// One reader rule: a file, the Loop flag before the load, what the program holds after it.
struct ReadCase {
    const char* name;
    std::string text;
    bool loop_before;
    std::vector<StoredEntry> entries;
    bool loop_after;
};

void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.name;
}

// Each test builds its own program on the shared virtual clock, so no case sees another case's
// entries.
class ReaderRule : public ::testing::TestWithParam<ReadCase> {
  protected:
    VirtualTimerPlatform platform_{45000.0};
    TempFolder folder_;
};

TEST_P(ReaderRule, Loads) {
    const ReadCase& c = GetParam();
    TlxProgram program(platform_);
    // Set before the load so a case can show whether the file's looping line changes the flag or
    // leaves it.
    program.SetLoop(c.loop_before);
    ASSERT_EQ(LoadProject(program, folder_.Write("p.lxp", c.text)), LoadResult::lrLoaded);
    EXPECT_EQ(StoredEntries(program), c.entries);
    EXPECT_EQ(program.Loop(), c.loop_after);
}

// Replaces every occurrence. The search resumes after the inserted text, so a replacement that
// itself contains from is not scanned again.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

const std::string kLongZeros(300, '0');

// Worth tracing: a pattern of nine hex digits reads as 0xFFFF0000, and a 0x prefix gives
// kUnreadablePattern. The last looping line wins. A NUL ends the text, so the entry after it is
// never read. A token of "-1" and 253 zeros reads as -1e253. A key longer than 255 characters is
// cut and no longer matches StateChange.
INSTANTIATE_TEST_SUITE_P(
    Files, ReaderRule,
    ::testing::Values(
        ReadCase{"WorkedExample", kWorkedExample, true, kWorkedEntries, false},
        ReadCase{"LfLineEnds", Replace(kWorkedExample, "\r\n", "\n"), true, kWorkedEntries, false},
        ReadCase{"CrLineEnds", Replace(kWorkedExample, "\r\n", "\r"), true, kWorkedEntries, false},
        ReadCase{"HandWrittenShortForms",
                 "StateChange=-2 0 fffe0001 0",
                 false,
                 {{-2, 0, 0xFFFE0001, 0}},
                 false},
        ReadCase{"EmptyFile", "", true, {}, true},
        ReadCase{"OnlyAPortLine", "Port = 0\r\n", false, {}, false},
        ReadCase{"NoLoopLineLeavesLoop", "StateChange = -1 0 1 0\n", true, {{-1, 0, 1, 0}}, true},
        ReadCase{
            "FourTokensGiveIterationsZero", "StateChange -1 2 3\n", false, {{-1, 2, 3, 0}}, false},
        ReadCase{"TokensAfterTheFifthIgnored",
                 "StateChange -1 2 3 4 5 6 7 8 9 10 11\n",
                 false,
                 {{-1, 2, 3, 4}},
                 false},
        ReadCase{"FewerThanFourTokensIgnored", "StateChange -1 2\nStateChange\n", false, {}, false},
        ReadCase{"OtherCaseIgnored", "statechange = -1 0 1 0\nLooping = 1\n", false, {}, false},
        ReadCase{"KeyWithTabIgnored", "StateChange\t= -1 0 1 0\nlooping\t1\n", false, {}, false},
        ReadCase{
            "OtherKeysIgnored", "# comment\nPort = 1\nStateChange2 = -1 0 1 0\n", false, {}, false},
        ReadCase{
            "StartNotANumberIsZero", "StateChange = abc 0 1 0\n", false, {{0, 0, 1, 0}}, false},
        ReadCase{"IterationsNotAnIntegerIsZero",
                 "StateChange = -1 0 1 3.5\n",
                 false,
                 {{-1, 0, 1, 0}},
                 false},
        ReadCase{"PatternBeyondEightDigitsLeavesRelaysAlone",
                 "StateChange = -1 0 1FFFE0001 0\n",
                 false,
                 {{-1, 0, 0xFFFF0000, 0}},
                 false},
        ReadCase{"PatternNotHexLeavesRelaysAlone",
                 "StateChange = -1 0 0x1 0\n",
                 false,
                 {{-1, 0, kUnreadablePattern, 0}},
                 false},
        ReadCase{"LoopValueTwoSets", "looping = 2\n", false, {}, true},
        ReadCase{"LoopValueNotAnIntegerClears", "looping = yes\n", true, {}, false},
        ReadCase{"LoopWithoutValueIgnored", "looping\n", true, {}, true},
        ReadCase{"LaterLoopLineCounts", "looping = 1\nlooping = 0\n", true, {}, false},
        ReadCase{"NulEndsTheText",
                 "StateChange = -1 0 1 0\n\0StateChange = -2 0 1 0\n"s,
                 false,
                 {{-1, 0, 1, 0}},
                 false},
        ReadCase{"SeparatorsAnywhere",
                 "  = StateChange==-1 = 0 1 =2= \r\n",
                 false,
                 {{-1, 0, 1, 2}},
                 false},
        // Sorted by SortKey (offsets by seconds, days shifted by 10000), equal keys in file order.
        ReadCase{"SortedAfterTheLoad",
                 "StateChange 45444.25 0 1 0\nStateChange -20000 0 2 0\nStateChange 0.5 0 3 0\n"
                 "StateChange -5 0 4 0\nStateChange -10000.5 0 5 0\n",
                 false,
                 {{-5, 0, 4, 0},
                  {0.5, 0, 3, 0},
                  {-10000.5, 0, 5, 0},
                  {-20000, 0, 2, 0},
                  {45444.25, 0, 1, 0}},
                 false},
        // Mends: locale-free numbers with sign and exponent; nothing infinite or undefined.
        ReadCase{"SignAndExponent",
                 "StateChange -1E1 2.5e-1 1 +4\nStateChange +0.5 1e1 1 0\n",
                 false,
                 {{-10, 0.25, 1, 4}, {0.5, 10, 1, 0}},
                 false},
        ReadCase{"NotFiniteReadsAsZero",
                 "StateChange nan inf 1 0\nStateChange 1e999 -inf 2 0\nStateChange 1,5 NAN 3 0\n",
                 false,
                 {{0, 0, 1, 0}, {0, 0, 2, 0}, {0, 0, 3, 0}},
                 false},
        ReadCase{"IterationsOutOf32BitsReadAsZero",
                 "StateChange -1 1 1 2147483648\nStateChange -2 1 1 -2147483649\n"
                 "StateChange -3 1 1 2147483647\n",
                 false,
                 {{-1, 1, 1, 0}, {-2, 1, 1, 0}, {-3, 1, 1, 2147483647}},
                 false},
        // Limits: a token keeps its first 255 characters (here "-1" and 253 zeros).
        ReadCase{"LongTokenCut",
                 "StateChange -1" + kLongZeros + " 0 1 0\n",
                 false,
                 {{-1e253, 0, 1, 0}},
                 false},
        ReadCase{"LongKeyIsNoKey", "StateChange" + kLongZeros + " -1 0 1 0\n", false, {}, false},
        ReadCase{"VeryLongLine",
                 "StateChange -1 0 1 0" + std::string(1000000, ' ') + "x\n",
                 false,
                 {{-1, 0, 1, 0}},
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// Installs the recording notifier so error boxes become messages the tests can check. events_
// records the callbacks in the order they fire.
class LoadProjectTest : public ::testing::Test {
  protected:
    LoadProjectTest() { InstallNotifier(&messages_); }
    ~LoadProjectTest() override { InstallNotifier(nullptr); }

    VirtualTimerPlatform platform_{45000.0};
    TlxProgram program_{platform_};
    RecordingNotifier messages_;
    TempFolder folder_;
    std::vector<std::string> events_;
};

TEST_F(LoadProjectTest, NotifiesAroundTheRead) {
    test_support::AppendEntries(program_, {{-9, 0, 1, 0}});
    const std::string path = folder_.Write("p.lxp", "StateChange -3 0 1 0\nStateChange -2 0 2 0\n");
    ProjectNotifications notifications;
    notifications.ProjectLoading = [&](const std::string& p) {
        // Counts the entries when the callback fires; 0 shows that the entry added before the load
        // is already gone when ProjectLoading runs.
        events_.push_back("loading " + p + " with " + std::to_string(program_.EntryCount()));
    };
    notifications.ProjectLoaded = [&] {
        // After sorting, -2 comes before -3 although the file lists -3 first. std::to_string
        // prints a double with six decimals, hence "-2.000000".
        events_.push_back("loaded first " + std::to_string(program_.Entry(0).Start.load()));
    };
    EXPECT_EQ(LoadProject(program_, path, notifications), LoadResult::lrLoaded);
    EXPECT_EQ(events_,
              (std::vector<std::string>{"loading " + path + " with 0", "loaded first -2.000000"}));
    // A successful load shows no message.
    EXPECT_TRUE(messages_.Messages().empty());
}

TEST_F(LoadProjectTest, NoFileChangesNothing) {
    test_support::AppendEntries(program_, {{-9, 0, 1, 0}});
    program_.SetLoop(true);
    ProjectNotifications notifications;
    notifications.ProjectLoading = [&](const std::string&) { events_.push_back("loading"); };
    // A missing name and the folder itself both count as no file. Each gives lrNoFile with no
    // ProjectLoading call and no message, and leaves the earlier entry and the Loop flag
    // untouched.
    for (const std::string& path : {folder_.File("missing.lxp"), folder_.Path().string()}) {
        EXPECT_EQ(LoadProject(program_, path, notifications), LoadResult::lrNoFile) << path;
    }
    EXPECT_EQ(StoredEntries(program_), (std::vector<StoredEntry>{{-9, 0, 1, 0}}));
    EXPECT_TRUE(program_.Loop());
    EXPECT_TRUE(events_.empty());
    EXPECT_TRUE(messages_.Messages().empty());
}

// What the window's command line and LoadProject count as a file to open: links followed.
TEST(ExistsAndIsNotAFolder, AnythingButAFolderOrNothing) {
    // Links are followed. A FIFO and a link to a file count as files. The folder, a missing name,
    // a link to a folder and a dangling link do not.
    const TempFolder folder;
    const std::string file = folder.Write("file.lxp", "x");
    const std::string fifo = folder.File("fifo.lxp");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink(file, folder.File("to-file"));
    std::filesystem::create_symlink(folder.Path(), folder.File("to-folder"));
    std::filesystem::create_symlink(folder.File("gone"), folder.File("dangling"));
    for (const std::string& yes : {file, fifo, folder.File("to-file")})
        EXPECT_TRUE(ExistsAndIsNotAFolder(yes)) << yes;
    for (const std::string& no : {folder.Path().string(), folder.File("missing"),
                                  folder.File("to-folder"), folder.File("dangling")})
        EXPECT_FALSE(ExistsAndIsNotAFolder(no)) << no;
}

// Names that exist but are no regular file: a Unix socket (which cannot be opened, even by root)
// and a FIFO (whose open and read would wait for a writer for ever).
TEST_F(LoadProjectTest, FileThatCannotBeOpenedIsReportedAfterTheProgramWasEmptied) {
    // The FIFO is made once. Each round adds an entry first, so an empty program afterwards shows
    // the load cleared it.
    const std::string fifo = folder_.File("fifo.lxp");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {folder_.UnopenableFile("socket.lxp"), fifo}) {
        test_support::AppendEntries(program_, {{-9, 0, 1, 0}});
        events_.clear();
        ProjectNotifications notifications;
        notifications.ProjectLoading = [&](const std::string&) { events_.push_back("loading"); };
        notifications.ProjectLoaded = [&] { events_.push_back("loaded"); };
        {
            // Guards the load with a 20-second limit, so a blocking open or read on the FIFO
            // cannot hang the test.
            test_support::Watchdog watchdog(std::chrono::seconds(20), "loading " + path);
            EXPECT_EQ(LoadProject(program_, path, notifications), LoadResult::lrCannotOpen);
        }
        EXPECT_EQ(program_.EntryCount(), 0);
        // ProjectLoading fires but ProjectLoaded does not: the program was emptied, then the open
        // failed.
        EXPECT_EQ(events_, std::vector<std::string>{"loading"});
    }
    const auto messages = messages_.Messages();
    // One error box per path, captioned Error and naming the path.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].caption, "Error");
    EXPECT_EQ(messages[0].text, "Cannot open file " + folder_.File("socket.lxp"));
    EXPECT_EQ(messages[1].text, "Cannot open file " + fifo);
}

TEST(LoadProjectWhileRunning, StopsTheRunBeforeTheEntriesChange) {
    TempFolder folder;
    TlxProgram program;  // the real clock: the entry lies an hour ahead
    test_support::AppendEntries(program, {{-3600, 0, 1, 0}});
    // Any step during the test fails it, so the run must stop before the entry could fire.
    program.SetOnStep([](PatternWord) { ADD_FAILURE() << "nothing may fire"; });
    program.StartRun();
    ASSERT_TRUE(program.Running());
    bool running_while_loading = true;
    ProjectNotifications notifications;
    // Records whether the run is still going when the load announces itself; it must already be
    // stopped.
    notifications.ProjectLoading = [&](const std::string&) {
        running_while_loading = program.Running();
    };
    EXPECT_EQ(LoadProject(program, folder.Write("p.lxp", kWorkedExample), notifications),
              LoadResult::lrLoaded);
    EXPECT_FALSE(running_while_loading);
    EXPECT_FALSE(program.Running());
    // After the load, the run, its timer and the current index are all reset, and the file's
    // entries replace the old one.
    EXPECT_FALSE(program.Timer().Enabled());
    EXPECT_EQ(program.CurrentIndex(), 0);
    EXPECT_EQ(StoredEntries(program), kWorkedEntries);
}

}  // namespace
}  // namespace lexaro
