/*
 * Tests SaveProject against real files in a temporary folder. They cover the exact bytes written,
 * the Port line, a save-and-load round trip, and behaviour on symbolic links, folders, FIFOs,
 * missing folders and writes cut short. Each test installs a RecordingNotifier so the error
 * messages SaveProject reports can be checked. The folder's list of names shows whether any extra
 * file was left behind.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/notifier.h"
#include "project/project_file.h"
#include "tests/project/project_test_util.h"
#include "tests/support/temp_folder.h"
#include "tests/support/virtual_time.h"

namespace lexaro {
namespace {

namespace fs = std::filesystem;
using test_support::AppendEntries;
using test_support::ReadBytes;
using test_support::StoredEntries;
using test_support::StoredEntry;
using test_support::TempFolder;

class SaveProjectTest : public ::testing::Test {
  protected:
    // The notifier is installed for each test and removed in the destructor, so no later report
    // goes to a destroyed recorder.
    SaveProjectTest() { InstallNotifier(&messages_); }
    ~SaveProjectTest() override { InstallNotifier(nullptr); }

    // Joins caption and text as "caption: text", the form the expected messages are written in.
    std::vector<std::string> MessageTexts() const {
        std::vector<std::string> texts;
        for (const auto& m : messages_.Messages()) texts.push_back(m.caption + ": " + m.text);
        return texts;
    }

    // Declaration order matters: program_ takes platform_ in its constructor, so platform_ must be
    // declared and built first.
    VirtualTimerPlatform platform_{45000.0};
    TlxProgram program_{platform_};
    RecordingNotifier messages_;
    TempFolder folder_;
};

TEST_F(SaveProjectTest, WritesTheWorkedExample) {
    // Each row is {start, interval, pattern, iterations}.
    AppendEntries(program_, {{-2, 0, 0xFFFE0001, 0},
                             {-5, 1.5, 0xFFFF0002, 4},
                             {-60, 0, 0, 0},
                             {0.75, 0, 0xFF7F0000, 0}});
    const std::string path = folder_.File("example.lxp");
    ASSERT_TRUE(SaveProject(program_, path, 0x378));
    // Lines end with CR LF, the loop flag comes as "looping = 0", and rows appear in the order
    // they were appended. A zero pattern is written as a bare 0.
    EXPECT_EQ(ReadBytes(path),
              "Port = 378\r\n"
              "looping = 0\r\n"
              "StateChange = -2.000000000 0.000000000 FFFE0001 0\r\n"
              "StateChange = -5.000000000 1.500000000 FFFF0002 4\r\n"
              "StateChange = -60.000000000 0.000000000 0 0\r\n"
              "StateChange = 0.750000000 0.000000000 FF7F0000 0\r\n");
    EXPECT_TRUE(messages_.Messages().empty());
    EXPECT_EQ(folder_.Names(), std::set<std::string>{"example.lxp"});
}

// The int16 selector is widened with its sign to 32 bits before it is written in hex, so 0x8000
// becomes FFFF8000 and -1 becomes FFFFFFFF.
TEST_F(SaveProjectTest, PortLineWidensTheSelectorWithItsSign) {
    struct Case {
        std::int16_t port;
        const char* line;
    } const cases[] = {{0x378, "Port = 378\r\n"},
                       {0, "Port = 0\r\n"},
                       {0x3BC, "Port = 3BC\r\n"},
                       {static_cast<std::int16_t>(0x8000), "Port = FFFF8000\r\n"},
                       {static_cast<std::int16_t>(0xFFFF), "Port = FFFFFFFF\r\n"}};
    // With the loop on and no entries, the file is just the Port line and "looping = 1".
    program_.SetLoop(true);
    for (const auto& c : cases) {
        // Every case saves over the same path, so each save replaces the file from the case
        // before.
        const std::string path = folder_.File("p.lxp");
        ASSERT_TRUE(SaveProject(program_, path, c.port));
        EXPECT_EQ(ReadBytes(path), std::string(c.line) + "looping = 1\r\n") << c.port;
    }
}

TEST_F(SaveProjectTest, RoundTripGivesTheSameEntriesAndLoop) {
    std::mt19937 random(3);
    // The starts cover all three kinds: negative offsets, times of day between 0 and 1, and
    // date-times above 1.
    std::uniform_real_distribution<double> offset(-100000, 0), day_time(0.000001, 1),
        date(2, 80000), interval(0, 5000);
    std::vector<StoredEntry> entries;
    for (int i = 0; i < 300; ++i) {
        const double start = i % 3 == 0   ? offset(random)
                             : i % 3 == 1 ? day_time(random)
                                          : date(random);
        // Every other row gets an interval. The iterations come from a signed remainder minus 10,
        // so negative counts are saved too.
        entries.push_back({start, i % 2 ? interval(random) : 0, static_cast<PatternWord>(random()),
                           static_cast<std::int32_t>(random()) % 1000 - 10});
    }
    AppendEntries(program_, entries);
    program_.Sort();  // the order a load gives, so the rows come back unchanged
    for (const bool loop : {true, false}) {
        program_.SetLoop(loop);
        const std::string path = folder_.File("round.lxp");
        ASSERT_TRUE(SaveProject(program_, path, 0));
        TlxProgram loaded(platform_);
        // The loaded program starts with the opposite loop flag, so the check below proves that
        // the file set it.
        loaded.SetLoop(!loop);
        ASSERT_EQ(LoadProject(loaded, path), LoadResult::lrLoaded);
        EXPECT_EQ(loaded.Loop(), loop);
        const auto before = StoredEntries(program_), after = StoredEntries(loaded);
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            // Half a nanosecond of difference is allowed, plus a relative 1e-15 for large starts.
            EXPECT_NEAR(after[i].start, before[i].start, 0.5e-9 + std::abs(before[i].start) * 1e-15)
                << i;
            EXPECT_NEAR(after[i].interval, before[i].interval, 0.5e-9 + before[i].interval * 1e-15)
                << i;
            EXPECT_EQ(after[i].pattern, before[i].pattern) << i;
            EXPECT_EQ(after[i].iterations, before[i].iterations) << i;
        }
    }
}

TEST_F(SaveProjectTest, ReplacingKeepsPermissionsAndSymbolicLinks) {
    const std::string real = folder_.Write("real.lxp", "old");
    // The mode is checked after the save to show that replacing the file kept it.
    chmod(real.c_str(), 0640);
    const std::string link = folder_.File("link.lxp");
    // A relative link target, resolved inside the folder.
    fs::create_symlink("real.lxp", link);
    AppendEntries(program_, {{-1, 0, 1, 0}});

    // Saving through the link must write the file it points to and leave the link itself in place.
    ASSERT_TRUE(SaveProject(program_, link, 0x378));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadBytes(real),
              "Port = 378\r\nlooping = 0\r\nStateChange = -1.000000000 0.000000000 1 0\r\n");
    struct stat info {};
    ASSERT_EQ(stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // Only the two names remain, so no temporary file is left beside them.
    EXPECT_EQ(folder_.Names(), (std::set<std::string>{"link.lxp", "real.lxp"}));
}

TEST_F(SaveProjectTest, MissingFolderCannotBeCreated) {
    // The parent folder does not exist. SaveProject does not create it, and it reports the full
    // path.
    const std::string path = folder_.File("no-such-folder/p.lxp");
    EXPECT_FALSE(SaveProject(program_, path, 0x378));
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Error: Cannot create file " + path});
    EXPECT_TRUE(folder_.Names().empty());
}

// The target is a folder: it is refused, and nothing is left behind.
TEST_F(SaveProjectTest, FailedReplaceLeavesNoTemporaryFile) {
    const std::string path = folder_.File("taken.lxp");
    // A folder with a file inside stands at the target path.
    fs::create_directory(path);
    folder_.Write("taken.lxp/inside", "x");
    AppendEntries(program_, {{-1, 0, 1, 0}});
    EXPECT_FALSE(SaveProject(program_, path, 0x378));
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Error: Cannot create file " + path});
    EXPECT_EQ(folder_.Names(), std::set<std::string>{"taken.lxp"});
    EXPECT_EQ(ReadBytes(folder_.File("taken.lxp/inside")), "x");
}

// A FIFO (or a link to one) stays what it is: a save never puts a file in its place.
TEST_F(SaveProjectTest, RefusesATargetThatIsNotARegularFile) {
    const std::string fifo = folder_.File("fifo.lxp");
    // The FIFO is tried both directly and through a link. Each refusal gives its own message, with
    // the path as given.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = folder_.File("link.lxp");
    fs::create_symlink("fifo.lxp", link);
    AppendEntries(program_, {{-1, 0, 1, 0}});
    EXPECT_FALSE(SaveProject(program_, fifo, 0x378));
    EXPECT_FALSE(SaveProject(program_, link, 0x378));
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"Error: Cannot create file " + fifo,
                                                        "Error: Cannot create file " + link}));
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(folder_.Names(), (std::set<std::string>{"fifo.lxp", "link.lxp"}));
}

// A file size limit makes the writes fail part way, even for root.
TEST_F(SaveProjectTest, FailedWriteKeepsTheOldFileIntact) {
    const std::string path = folder_.Write("p.lxp", "the old content\r\n");
    // 2000 rows make the text far larger than the 4096-byte limit set below.
    AppendEntries(program_, std::vector<StoredEntry>(2000, {-1, 0, 1, 0}));

    rlimit old_limit{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    // Going past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. Ignoring it makes
    // the write fail with an error instead.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    small.rlim_cur = 4096;
    // Only the soft limit is lowered, so it can be raised back to old_limit afterwards.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = SaveProject(program_, path, 0x378);
    // The limit and the handler are restored before any check, so a failed expectation cannot
    // leave them in place for later tests.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Error: Stream write error"});
    EXPECT_EQ(ReadBytes(path), "the old content\r\n");
    EXPECT_EQ(folder_.Names(), std::set<std::string>{"p.lxp"});
}

}  // namespace
}  // namespace lexaro
