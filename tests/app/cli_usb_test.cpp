// lexaro-cli driving the USB relay board, as a user runs it, on a fake hidraw tree: the board's
// node is a regular file, so every report it receives stays there to be read.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/dmsglog_block.h"
#include "platform/unix_datagram.h"
#include "tests/app/cli_process.h"
#include "tests/support/board_reports.h"
#include "tests/support/fake_hidraw_tree.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace lexaro {
namespace {

using test::Bytes;
using test::FakeHidrawTree;
using test_support::CliResult;
using test_support::RunCli;
using namespace std::chrono_literals;

using test::Join;
using test::kConnectReport;
using test::kProbeReport;
using test::OutputReport;

std::string Fixture(const std::string& name) {
    return std::string(LEXARO_FIXTURES_DIR) + "/" + name;
}

std::string SysfsDevice(const FakeHidrawTree& tree, int number) {
    return tree.Root() + "/sys/class/hidraw/hidraw" + std::to_string(number) + "/device";
}

const std::string kNoBoardError =
    "lexaro-cli: no USB relay board can be opened ('lexaro-cli boards' tells why)\n";

TEST(CliUsb, RunWritesEveryChangeToTheBoard) {
    FakeHidrawTree tree;
    tree.AddBoard(0);
    const CliResult r = RunCli({"run", Fixture("short-run.lxp"), "--port", "usb"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "Port: USB (connected)\n");
    ASSERT_EQ(r.OutLines().size(), 5u);
    // Relay 1 on, relay 2 toggled three times, then all off; the connect report first.
    EXPECT_EQ(tree.NodeContent(0),
              Join({kConnectReport, OutputReport(0x01), OutputReport(0x03), OutputReport(0x01),
                    OutputReport(0x03), OutputReport(0x00)}));
}

TEST(CliUsb, RunWithoutABoardShowsTheChangesAndWritesNothing) {
    FakeHidrawTree tree;
    tree.AddDevice(0, 0x046D, 0xC52B);  // another HID device
    const CliResult r = RunCli({"run", Fixture("short-run.lxp"), "--port", "usb"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "Port: USB (no Device)\n" + kNoBoardError);
    EXPECT_EQ(r.OutLines().size(), 5u);
    EXPECT_TRUE(tree.NodeContent(0).empty());
}

TEST(CliUsb, SetWritesTheStateItPrintsEvenWhenUnchanged) {
    FakeHidrawTree tree;
    tree.AddBoard(0);
    CliResult r = RunCli({"set", "1~-0----", "--port", "usb"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "11000000\n");
    r = RunCli({"set", "00000000", "--port", "USB"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "00000000\n");
    EXPECT_EQ(tree.NodeContent(0),
              Join({kConnectReport, OutputReport(0x03), kConnectReport, OutputReport(0x00)}));

    tree.RemoveDevice(0);
    r = RunCli({"set", "11111111", "--port", "usb"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Port: USB (no Device)\n" + kNoBoardError);
}

// Started with stdout and stderr closed, the runner must not print into the board's node, which
// would otherwise get descriptor 1 or 2.
TEST(CliUsb, ClosedStandardDescriptorsNeverBecomeTheBoardsNode) {
    FakeHidrawTree tree;
    tree.AddBoard(0);
    const std::string command = "exec \"$0\" set 11111111 --port usb >&- 2>&-";
    pid_t pid = 0;
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), LEXARO_CLI_PATH, nullptr};
    ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(tree.NodeContent(0), Join({kConnectReport, OutputReport(0xFF)}));
}

TEST(CliUsb, SetFailsWhenTheBoardDoesNotTakeTheReport) {
    FakeHidrawTree tree;
    tree.AddBoard(0, FakeHidrawTree::Node::kFifo);
    tree.FillFifo(0);
    const CliResult r = RunCli({"set", "11111111", "--port", "usb"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    const std::string box = "lexaro-cli: Error WriteFile(): Connection timed out\n";
    EXPECT_EQ(r.err, "Port: USB (connected)\n" + box + box +
                         "lexaro-cli: the relays were not switched: the write to the output "
                         "failed\n");
}

// run --json tells of a firing the board did not take, with the output's status.
TEST(CliUsb, RunJsonReportsAFailedBoardWrite) {
    FakeHidrawTree tree;
    tree.AddBoard(0, FakeHidrawTree::Node::kFifo);
    tree.FillFifo(0);
    test_support::TempFolder folder;
    const std::string program = folder.Write("one.lxp", "StateChange = 0 0 FFFE0001 0\n");
    const CliResult r = RunCli({"run", program, "--port", "usb", "--json"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("lexaro-cli: Error WriteFile(): Connection timed out\n"),
              std::string::npos)
        << r.err;
    const std::vector<std::string> lines = r.OutLines();
    ASSERT_EQ(lines.size(), 5u) << r.out;
    EXPECT_NE(lines[2].find(R"("event":"firing")"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3], R"j({"event":"write-failed","row":1,"relays":"10000000","state":1,)j"
                        R"j("label":"Port: USB (connected)","connected":true})j");
}

TEST(CliUsb, BoardsListsEveryBoardAndTheOneUsed) {
    FakeHidrawTree tree;
    tree.AddBoard(0, FakeHidrawTree::Node::kNotOpenable);
    tree.AddDevice(1, 0x046D, 0xC52B);
    tree.AddBoard(2);
    tree.AddBoard(3);
    tree.WriteUevent(3, "HID_ID=0003:00001781:000008C0\nHID_NAME=Relay board\nHID_UNIQ=RB-0042\n");
    CliResult r = RunCli({"boards"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(
        r.OutLines(),
        (std::vector<std::string>{
            tree.NodePath(0) +
                "  output report 9 bytes  cannot be opened (open: Is a directory)  " +
                SysfsDevice(tree, 0),
            tree.NodePath(2) + "  output report 9 bytes  can be opened  " + SysfsDevice(tree, 2),
            tree.NodePath(3) + "  output report 9 bytes  can be opened  serial RB-0042  " +
                SysfsDevice(tree, 3),
            "Board used: " + tree.NodePath(2)}));

    tree.RemoveDevice(2);
    tree.RemoveDevice(3);
    r = RunCli({"boards"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.OutLines().back(), "No board can be used.");
    EXPECT_EQ(RunCli({"boards", "extra"}).exit_code, 2);
}

TEST(CliUsb, BoardOptionPicksOneOfSeveralBoards) {
    FakeHidrawTree tree;
    tree.AddBoard(2);
    tree.AddBoard(3);
    for (const std::string& board : {tree.NodePath(3), SysfsDevice(tree, 3)}) {
        const CliResult r = RunCli({"set", "1-------", "--port", "usb", "--board", board});
        EXPECT_EQ(r.exit_code, 0) << board << ": " << r.err;
        EXPECT_EQ(r.out, "10000000\n");
    }
    EXPECT_TRUE(tree.NodeContent(2).empty());
    EXPECT_EQ(tree.NodeContent(3),
              Join({kConnectReport, OutputReport(0x01), kConnectReport, OutputReport(0x01)}));

    // A board that is not attached is not replaced by another.
    CliResult r = RunCli({"set", "1-------", "--port", "usb", "--board", tree.NodePath(4)});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Port: USB (no Device)\n" + kNoBoardError);
    EXPECT_TRUE(tree.NodeContent(2).empty());

    r = RunCli({"run", Fixture("short-run.lxp"), "--port", "lpt1", "--board", tree.NodePath(3)});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("--board needs --port usb"), std::string::npos) << r.err;
}

TEST(CliUsb, RunJsonReportsWhetherTheBoardIsConnected) {
    FakeHidrawTree tree;
    CliResult r = RunCli({"run", Fixture("short-run.lxp"), "--port", "usb", "--json"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ASSERT_GE(r.OutLines().size(), 2u);
    EXPECT_EQ(r.OutLines()[1],
              R"j({"event":"output","label":"Port: USB (no Device)","connected":false})j");

    tree.AddBoard(0);
    r = RunCli({"run", Fixture("short-run.lxp"), "--port", "usb", "--json"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ASSERT_GE(r.OutLines().size(), 2u);
    EXPECT_EQ(r.OutLines()[1],
              R"j({"event":"output","label":"Port: USB (connected)","connected":true})j");
}

// A child process whose output is read while it runs.
class LiveProcess {
  public:
    explicit LiveProcess(std::vector<std::string> argv) {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC | O_NONBLOCK) != 0 || pipe2(err, O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0)
            throw std::runtime_error("cannot start " + argv[0]);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        fds_[0] = out[0];
        fds_[1] = err[0];
    }
    ~LiveProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Wait();
        }
        for (int fd : fds_) close(fd);
    }

    pid_t Pid() const { return pid_; }
    const std::string& Out() const { return out_; }
    const std::string& Err() const { return err_; }

    // Reads the outputs until the condition holds or the time is up.
    bool ReadUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            pollfd p[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
            poll(p, 2, 20);
            Read();
        }
        return true;
    }
    // Waits for the exit, reading what is left; the exit status.
    int Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        Read();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    void Read() {
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            ssize_t n;
            while ((n = read(fds_[i], buffer, sizeof buffer)) > 0)
                (i == 0 ? out_ : err_).append(buffer, static_cast<std::size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int fds_[2] = {-1, -1};
    std::string out_, err_;
};

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Plays the kernel: a hidraw uevent sent to the netlink socket of the process (the kernel gives
// the first netlink socket of a process its process id as port). The socket may not be there yet
// when the run has just started, so this tries for a while.
bool SendHidrawUevent(pid_t pid, const std::string& action) {
    const int s = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    if (s < 0) return false;
    std::string message = action + "@/devices/virtual/hidraw/hidraw0";
    for (const std::string& p :
         {"ACTION=" + action, std::string("SUBSYSTEM=hidraw"), std::string("DEVNAME=hidraw0")}) {
        message += '\0';
        message += p;
    }
    message += '\0';
    sockaddr_nl to{};
    to.nl_family = AF_NETLINK;
    to.nl_pid = static_cast<std::uint32_t>(pid);
    bool sent = false;
    for (int i = 0; i < 250 && !sent; ++i) {
        sent = sendto(s, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&to),
                      sizeof to) == static_cast<ssize_t>(message.size());
        if (!sent) std::this_thread::sleep_for(20ms);
    }
    close(s);
    return sent;
}

// Unplugged during the run, the board is dropped; the run goes on showing the changes; plugged
// back in, it is connected, probed and sent the whole state before the next change.
TEST(CliUsb, RunFollowsTheBoardBeingUnpluggedAndPluggedInAgain) {
    FakeHidrawTree tree;
    tree.AddBoard(0);
    test_support::TempFolder folder;
    const std::string program = folder.Write("hot-plug.lxp",
                                             "Port = 0\n"
                                             "looping = 0\n"
                                             "StateChange = 0 0 FFFE0001 0\n"     // relay 1 on
                                             "StateChange = -1.5 0 FFFD0002 0\n"  // relay 2 on
                                             "StateChange = -3 0 FFFB0004 0\n");  // relay 3 on
    // With --json, so the output events are checked too; the labels on stderr are the same.
    LiveProcess cli({LEXARO_CLI_PATH, "run", program, "--port", "usb", "--json"});
    const auto firings = [&] { return Count(cli.Out(), "\"event\":\"firing\""); };
    ASSERT_TRUE(cli.ReadUntil([&] { return firings() >= 1; })) << cli.Err();
    EXPECT_EQ(tree.NodeContent(0), Join({kConnectReport, OutputReport(0x01)}));

    tree.RemoveDevice(0);
    if (!SendHidrawUevent(cli.Pid(), "remove"))
        GTEST_SKIP() << "cannot reach the run's uevent socket";
    ASSERT_TRUE(cli.ReadUntil([&] { return Count(cli.Err(), "Port: USB (no Device)") == 1; }))
        << cli.Err();

    // Relay 2 goes on while no board is there.
    ASSERT_TRUE(cli.ReadUntil([&] { return firings() >= 2; }));
    tree.AddBoard(0);
    ASSERT_TRUE(SendHidrawUevent(cli.Pid(), "add"));
    ASSERT_TRUE(cli.ReadUntil([&] { return Count(cli.Err(), "Port: USB (connected)") == 2; }))
        << cli.Err();

    EXPECT_EQ(cli.Wait(), 0) << cli.Err();
    // After the first line, which names the timer thread's class (it depends on the machine).
    const std::string err = cli.Err();
    ASSERT_EQ(err.rfind("timing: ", 0), 0u) << err;
    EXPECT_EQ(err.substr(err.find('\n') + 1),
              "Port: USB (connected)\nPort: USB (no Device)\nPort: USB (connected)\n");
    const std::vector<std::string> relays = {"10000000", "11000000", "11100000"};
    for (std::size_t i = 0; i < relays.size(); ++i)
        EXPECT_NE(cli.Out().find(relays[i]), std::string::npos) << cli.Out();
    // Connected, gone, back: one output event each, in order.
    const std::string connected =
        R"j("event":"output","label":"Port: USB (connected)","connected":true)j";
    const std::string gone =
        R"j("event":"output","label":"Port: USB (no Device)","connected":false)j";
    const auto first = cli.Out().find(connected);
    const auto second = cli.Out().find(gone);
    const auto third = cli.Out().rfind(connected);
    EXPECT_TRUE(first < second && second < third && third != std::string::npos) << cli.Out();
    EXPECT_EQ(Count(cli.Out(), "\"event\":\"output\""), 3u) << cli.Out();
    // The board plugged back in: connect, the probe and the state it missed, then the change.
    EXPECT_EQ(tree.NodeContent(0),
              Join({kConnectReport, kProbeReport, OutputReport(0x03), OutputReport(0x07)}));
}

// With the viewer running, the search of `boards` shows up in it.
TEST(CliUsb, BoardsSearchIsShownInTheDebugViewer) {
    FakeHidrawTree tree;
    const std::string block = "/lexaro-test-cli-usb-" + std::to_string(getpid());
    setenv("LEXARO_DMSGLOG_NAME", block.c_str(), 1);
    LiveProcess viewer({LEXARO_LOGVIEW_PATH});
    ASSERT_TRUE(
        viewer.ReadUntil([&] { return viewer.Err().find("showing") != std::string::npos; }));
    EXPECT_EQ(RunCli({"boards"}).exit_code, 1);
    EXPECT_TRUE(viewer.ReadUntil(
        [&] { return viewer.Out().find("No more devices") != std::string::npos; }, 5s));
    kill(viewer.Pid(), SIGTERM);
    EXPECT_EQ(viewer.Wait(), 0);
    unsetenv("LEXARO_DMSGLOG_NAME");
    // Not a terminal: the search's "@clear" is a line of dashes.
    EXPECT_EQ(viewer.Out().substr(0, 41), std::string(40, '-') + "\n");
}

// Another process of the user cuts the viewer's block short: the viewer loses the messages in
// it, says so, sets the block up again and goes on showing, where it once died of SIGBUS.
TEST(CliUsb, TheDebugViewerOutlivesItsBlockCutShort) {
    FakeHidrawTree tree;
    const std::string block = "/lexaro-test-cli-shrink-" + std::to_string(getpid());
    setenv("LEXARO_DMSGLOG_NAME", block.c_str(), 1);
    LiveProcess viewer({LEXARO_LOGVIEW_PATH});
    ASSERT_TRUE(
        viewer.ReadUntil([&] { return viewer.Err().find("showing") != std::string::npos; }));

    const int fd = shm_open(block.c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 0), 0);
    close(fd);
    // A notification makes the viewer take the messages out of the shrunk block.
    DatagramSocket notifier = DatagramSocket::Unnamed();
    ASSERT_TRUE(notifier.SendTo(ViewerSocketName(static_cast<std::uint32_t>(viewer.Pid())),
                                std::string(1, kNotifyPost)));
    EXPECT_TRUE(viewer.ReadUntil(
        [&] { return viewer.Err().find("cut the block") != std::string::npos; }, 5s))
        << viewer.Err();

    // The block is whole again: a writer's messages show up.
    EXPECT_EQ(RunCli({"boards"}).exit_code, 1);
    EXPECT_TRUE(viewer.ReadUntil(
        [&] { return viewer.Out().find("No more devices") != std::string::npos; }, 5s))
        << viewer.Err();
    kill(viewer.Pid(), SIGTERM);
    EXPECT_EQ(viewer.Wait(), 0) << viewer.Err();
    unsetenv("LEXARO_DMSGLOG_NAME");
}

}  // namespace
}  // namespace lexaro
