// lexaro-logview run as a user runs it, with a writer in this process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "diagnostics/dMsgLog.h"
#include "diagnostics/dmsglog_block.h"
#include "platform/shared_memory.h"

extern char** environ;

namespace lexaro {
namespace {

using namespace std::chrono_literals;

class LogViewTest : public testing::Test {
  protected:
    void SetUp() override {
        name_ = "/lexaro-test-logview-" + std::to_string(getpid());
        setenv("LEXARO_DMSGLOG_NAME", name_.c_str(), 1);
        output_ = testing::TempDir() + "logview-" + std::to_string(getpid()) + ".txt";
    }
    void TearDown() override {
        if (pid_ > 0) Stop();
        SharedMemory::Remove(name_);
        std::remove(output_.c_str());
        unsetenv("LEXARO_DMSGLOG_NAME");
    }

    // Starts the viewer with its output going to a file, or with standard output and error
    // closed; true once its block is ready.
    bool Start(bool output_closed = false) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (output_closed) {
            posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
            posix_spawn_file_actions_addclose(&actions, STDERR_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        char* argv[] = {const_cast<char*>(LEXARO_LOGVIEW_PATH), nullptr};
        const int r = posix_spawn(&pid_, LEXARO_LOGVIEW_PATH, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (r != 0) return false;
        for (int i = 0; i < 500; ++i) {
            const SharedMemory block = SharedMemory::OpenExisting(name_, kLogBlockMapSize);
            if (block.IsMapped() &&
                std::atomic_ref(reinterpret_cast<LogBlockHeader*>(block.Data())->Magic).load() ==
                    kLogBlockMagic)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Ends the viewer with SIGTERM; its exit status.
    int Stop() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

    std::string Output() const {
        std::ifstream in(output_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The printed lines with their "HH:MM:SS.mmm  " stamps checked and taken off; a line without
    // a stamp (the separator) comes back as "unstamped: " and the line.
    std::vector<std::string> LinesWithoutStamps() const {
        std::vector<std::string> lines;
        std::istringstream in(Output());
        for (std::string line; std::getline(in, line);) {
            static constexpr std::string_view kShape = "00:00:00.000  ";
            bool stamped = line.size() >= kShape.size();
            for (std::size_t i = 0; stamped && i < kShape.size(); ++i)
                stamped = kShape[i] == '0' ? std::isdigit(static_cast<unsigned char>(line[i]))
                                           : line[i] == kShape[i];
            lines.push_back(stamped ? line.substr(kShape.size()) : "unstamped: " + line);
        }
        return lines;
    }

    std::string name_;
    std::string output_;
    pid_t pid_ = -1;
};

// Started with standard output and error closed, the viewer's block and socket must not take
// descriptor 1 or 2, where the messages it prints would land in them.
TEST_F(LogViewTest, ClosedStandardDescriptorsAreOpenedOnDevNullFirst) {
    ASSERT_TRUE(Start(true));
    for (const int fd : {1, 2}) {
        const std::string link = "/proc/" + std::to_string(pid_) + "/fd/" + std::to_string(fd);
        EXPECT_EQ(std::filesystem::read_symlink(link).string(), "/dev/null") << fd;
    }
    LogMessage("shown");
    EXPECT_EQ(WEXITSTATUS(Stop()), 0);
}

TEST_F(LogViewTest, PrintsEachMessageWithATimeStampAndClearsOnRequest) {
    ASSERT_TRUE(Start());
    LogMessage("@clear");
    LogMessage("first line");
    LogLastError(ENOENT);
    std::this_thread::sleep_for(200ms);  // the posts reach the viewer
    EXPECT_EQ(Stop(), 0);
    EXPECT_EQ(LinesWithoutStamps(),
              (std::vector<std::string>{"unstamped: " + std::string(40, '-'), "first line",
                                        "No such file or directory"}))
        << Output();
    // The block went with the viewer.
    EXPECT_FALSE(SharedMemory::OpenExisting(name_, kLogBlockMapSize).IsMapped());
}

TEST_F(LogViewTest, AnswersWritersThatNeedRoom) {
    ASSERT_TRUE(Start());
    // About 40 KB: more than the block holds, so the writer must ask for room several times.
    std::vector<std::string> expected;
    for (int i = 0; i < 400; ++i) {
        expected.push_back("message " + std::to_string(i) + " " + std::string(90, '.'));
        LogMessage(expected.back());
    }
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(Stop(), 0);
    EXPECT_EQ(LinesWithoutStamps(), expected);
}

TEST_F(LogViewTest, SecondViewerRefusesToTakeOverARunningOne) {
    ASSERT_TRUE(Start());
    const int status = std::system((std::string(LEXARO_LOGVIEW_PATH) + " 2>/dev/null").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    LogMessage("still here");
    std::this_thread::sleep_for(200ms);
    Stop();
    EXPECT_NE(Output().find("still here"), std::string::npos);
}

}  // namespace
}  // namespace lexaro
