#include "platform/uevent_watcher.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace lexaro {
namespace {

std::string Kernel(const std::string& action, const std::string& subsystem) {
    const std::string devpath =
        "/devices/pci0000:00/usb1/1-1/1-1:1.0/0003:1781:08C0.0001/hidraw/hidraw0";
    std::string m = action + "@" + devpath;
    m += '\0';
    for (const std::string& p : {"ACTION=" + action, "DEVPATH=" + devpath, "SUBSYSTEM=" + subsystem,
                                 std::string("SEQNUM=4242")}) {
        m += p;
        m += '\0';
    }
    return m;
}

// udev's message: the "libudev" header, then the properties where it says.
std::string Udev(const std::string& action, const std::string& subsystem,
                 std::uint32_t magic = 0xfeedcafe) {
    std::string properties;
    for (const std::string& p :
         {"ACTION=" + action, "SUBSYSTEM=" + subsystem, std::string("DEVNAME=/dev/hidraw0")}) {
        properties += p;
        properties += '\0';
    }
    struct {
        char prefix[8];
        std::uint32_t magic, header_size, properties_off, properties_len, filters[4];
    } header{};
    std::memcpy(header.prefix, "libudev", 8);
    header.magic = htonl(magic);
    header.header_size = sizeof header;
    header.properties_off = sizeof header;
    header.properties_len = static_cast<std::uint32_t>(properties.size());
    return std::string(reinterpret_cast<const char*>(&header), sizeof header) + properties;
}

TEST(IsHidrawAddOrRemove, TellsHidrawAddAndRemoveFromEverythingElse) {
    struct Case {
        const char* name;
        std::string message;
        bool expected;
    };
    const std::string cut_udev = Udev("add", "hidraw").substr(0, 20);
    std::string lying_udev = Udev("add", "hidraw");
    lying_udev[20] = '\x7f';  // properties_len's low byte: now far past the end
    const Case cases[] = {
        {"kernel add", Kernel("add", "hidraw"), true},
        {"kernel remove", Kernel("remove", "hidraw"), true},
        {"kernel change", Kernel("change", "hidraw"), false},
        {"kernel add of a usb device", Kernel("add", "usb"), false},
        {"kernel header only", std::string("add@/devices/x") + '\0', false},
        {"no header", std::string("ACTION=add") + '\0' + "SUBSYSTEM=hidraw" + '\0', false},
        {"udev add", Udev("add", "hidraw"), true},
        {"udev remove", Udev("remove", "hidraw"), true},
        {"udev bind", Udev("bind", "hidraw"), false},
        {"udev add of hid", Udev("add", "hid"), false},
        {"udev wrong magic", Udev("add", "hidraw", 0x12345678), false},
        {"udev header cut", cut_udev, false},
        {"udev properties past the end", lying_udev, false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsHidrawAddOrRemove(c.message.data(), c.message.size()), c.expected) << c.name;
    }
}

TEST(IsTrustedUeventSender, OnlyTheKernelAndRoot) {
    EXPECT_TRUE(IsTrustedUeventSender(0, 0));        // the kernel
    EXPECT_TRUE(IsTrustedUeventSender(812, 0));      // udev
    EXPECT_FALSE(IsTrustedUeventSender(812, 1000));  // any other user's process
}

// The watcher's socket takes messages sent to its own port as well; that is how this test plays
// udev (as root) and a forger (as another user).
TEST(UeventWatcher, ReadPendingSaysWhetherATrustedHidrawAddOrRemoveCame) {
    UeventWatcher watcher;
    if (!watcher.IsOpen()) GTEST_SKIP() << "no uevent socket here: " << watcher.Error().Text();
    sockaddr_nl own{};
    socklen_t length = sizeof own;
    ASSERT_EQ(getsockname(watcher.Fd(), reinterpret_cast<sockaddr*>(&own), &length), 0);

    // Sends from a child process whose real user is uid; true when it was sent. Sending to a
    // uevent socket needs CAP_NET_ADMIN, which the child keeps as its effective user stays root:
    // the credentials name the real user, as with a privileged process of another user.
    const auto send_as = [&](uid_t uid, const std::string& message) {
        const pid_t child = fork();
        if (child == 0) {
            if (getuid() != uid && setresuid(uid, 0, 0) != 0) _exit(2);
            const int sender =
                socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
            sockaddr_nl to{};
            to.nl_family = AF_NETLINK;
            to.nl_pid = own.nl_pid;
            const bool sent = sendto(sender, message.data(), message.size(), 0,
                                     reinterpret_cast<const sockaddr*>(&to),
                                     sizeof to) == static_cast<ssize_t>(message.size());
            _exit(sent ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    const auto wait_readable = [&] {
        pollfd p{watcher.Fd(), POLLIN, 0};
        return poll(&p, 1, 2000) == 1;
    };

    EXPECT_FALSE(watcher.ReadPending());  // nothing waiting: returns at once
    if (getuid() != 0) GTEST_SKIP() << "sending to a uevent socket needs root";
    constexpr uid_t kNobody = 65534;
    ASSERT_TRUE(send_as(kNobody, Kernel("add", "hidraw")));
    ASSERT_TRUE(wait_readable());
    EXPECT_FALSE(watcher.ReadPending());  // a forged hidraw add is read and dropped

    ASSERT_TRUE(send_as(0, Kernel("add", "usb")));
    ASSERT_TRUE(wait_readable());
    EXPECT_FALSE(watcher.ReadPending());
    ASSERT_TRUE(send_as(0, Kernel("add", "usb")));
    ASSERT_TRUE(send_as(0, Kernel("remove", "hidraw")));
    ASSERT_TRUE(wait_readable());
    EXPECT_TRUE(watcher.ReadPending());
    EXPECT_FALSE(watcher.ReadPending());  // both were read
}

}  // namespace
}  // namespace lexaro
