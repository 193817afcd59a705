/*
 * Builds a temporary directory tree that imitates the kernel's hidraw class folders and device
 * nodes, and points the program at it through LEXARO_SYSFS_ROOT and LEXARO_DEV_ROOT while the
 * object lives. AddDevice writes a device's uevent and report descriptor and creates its node as a
 * regular file, a FIFO, a folder or nothing, and the Remove methods take pieces away again.
 * NodeContent reads back what was written into a regular-file node. FillFifo opens a FIFO and
 * fills it until a write would block, and ReadFifo drains it through that same kept descriptor.
 * The destructor closes those descriptors, clears both variables and deletes the whole tree.
 */
#include "tests/support/fake_hidraw_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace lexaro::test {
namespace {

// Truncates any earlier content; a stream that failed to open or write throws rather than leaving
// a half-built tree.
void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

FakeHidrawTree::FakeHidrawTree() {
    // mkdtemp replaces the XXXXXX in place, so the string's writable buffer is handed over and
    // then holds the unique folder name.
    std::string pattern = (fs::temp_directory_path() / "lexaro-hidraw-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    fs::create_directories(root_ + "/sys/class/hidraw");
    fs::create_directories(root_ + "/dev");
    // The environment is process-wide and values are overwritten, so only one tree can be in force
    // at a time.
    setenv("LEXARO_SYSFS_ROOT", (root_ + "/sys").c_str(), 1);
    setenv("LEXARO_DEV_ROOT", (root_ + "/dev").c_str(), 1);
}

FakeHidrawTree::~FakeHidrawTree() {
    // The FIFO descriptors are closed before the tree is removed.
    for (const auto& [number, fd] : fifo_fds_) close(fd);
    unsetenv("LEXARO_SYSFS_ROOT");
    unsetenv("LEXARO_DEV_ROOT");
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

std::string FakeHidrawTree::DeviceFolder(int number) const {
    return root_ + "/sys/class/hidraw/hidraw" + std::to_string(number) + "/device";
}

std::string FakeHidrawTree::NodePath(int number) const {
    return root_ + "/dev/hidraw" + std::to_string(number);
}

void FakeHidrawTree::AddDevice(int number, std::uint16_t vendor, std::uint16_t product, Node node,
                               const std::vector<std::uint8_t>& descriptor) {
    fs::create_directories(DeviceFolder(number));
    char id[64];
    // Bus 0003 and the ids as eight upper-case hex digits each: vendor 0x1234 and product 0x5678
    // give "HID_ID=0003:00001234:00005678".
    std::snprintf(id, sizeof id, "HID_ID=0003:%08X:%08X\n", vendor, product);
    WriteUevent(number, std::string("DRIVER=hid-generic\n") + id + "HID_NAME=Fake device\n");
    WriteFile(DeviceFolder(number) + "/report_descriptor",
              std::string(descriptor.begin(), descriptor.end()));
    const std::string path = NodePath(number);
    switch (node) {
        case Node::kRegularFile:
            // An empty file, so NodeContent returns exactly the bytes the program wrote.
            WriteFile(path, "");
            break;
        case Node::kFifo:
            if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
            break;
        case Node::kNotOpenable:
            // A folder stands at the node's path, so opening it as a device for writing fails.
            fs::create_directory(path);
            break;
        case Node::kNone:
            break;
    }
}

void FakeHidrawTree::WriteUevent(int number, const std::string& content) {
    WriteFile(DeviceFolder(number) + "/uevent", content);
}

void FakeHidrawTree::RemoveReportDescriptor(int number) {
    fs::remove(DeviceFolder(number) + "/report_descriptor");
}

// Removes the node first, then the whole hidrawN class folder, including its device folder.
void FakeHidrawTree::RemoveDevice(int number) {
    RemoveNode(number);
    fs::remove_all(root_ + "/sys/class/hidraw/hidraw" + std::to_string(number));
}

void FakeHidrawTree::RemoveNode(int number) {
    fs::remove_all(NodePath(number));
}

void FakeHidrawTree::RemoveClassFolder() {
    fs::remove_all(root_ + "/sys/class/hidraw");
}

// A missing node gives an empty vector, because a stream that fails to open yields no bytes.
std::vector<std::uint8_t> FakeHidrawTree::NodeContent(int number) const {
    std::ifstream in(NodePath(number), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t FakeHidrawTree::FillFifo(int number) {
    // O_RDWR opens the FIFO without waiting for a reader, and O_NONBLOCK makes a write to a full
    // FIFO fail instead of hanging. The descriptor is kept so the data stays buffered.
    const int fd = open(NodePath(number).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open the FIFO");
    fifo_fds_.emplace_back(number, fd);
    std::size_t total = 0;
    const std::vector<char> chunk(4096, 'x');
    for (;;) {
        const ssize_t n = write(fd, chunk.data(), chunk.size());
        // A page-sized write to a non-blocking pipe fails as a whole when less than a page is
        // free, which is why the byte-wise loop follows.
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
    }
    // Whatever space is left is less than a page: fill it byte by byte.
    while (write(fd, "x", 1) == 1) ++total;
    return total;
}

// Uses the first descriptor FillFifo kept for number and stops early once the FIFO is empty, so
// fewer than count bytes may come back. A number never filled throws.
std::vector<std::uint8_t> FakeHidrawTree::ReadFifo(int number, std::size_t count) {
    for (const auto& [n, fd] : fifo_fds_) {
        if (n != number) continue;
        std::vector<std::uint8_t> data(count);
        std::size_t got = 0;
        while (got < count) {
            const ssize_t r = read(fd, data.data() + got, count - got);
            if (r <= 0) break;
            got += static_cast<std::size_t>(r);
        }
        data.resize(got);
        return data;
    }
    throw std::runtime_error("FIFO not filled");
}

// One 8-byte input report and one output report of report_bytes bytes, each field 8 bits wide with
// range 0 to 255.
std::vector<std::uint8_t> FakeHidrawTree::DescriptorWithOutputBytes(std::uint8_t report_bytes) {
    return {
        0x06, 0x00,         0xFF,        // Usage Page (vendor)
        0x09, 0x01,                      // Usage
        0xA1, 0x01,                      // Collection (application)
        0x15, 0x00,                      //   Logical Minimum 0
        0x26, 0xFF,         0x00,        //   Logical Maximum 255
        0x75, 0x08,                      //   Report Size 8
        0x95, 0x08,                      //   Report Count 8
        0x09, 0x01,         0x81, 0x02,  //   Input (an input report, not counted)
        0x95, report_bytes,              //   Report Count
        0x09, 0x01,         0x91, 0x02,  //   Output
        0xC0,                            // End Collection
    };
}

// Eight output bytes; the reports in board_reports.h are nine bytes, a leading 0 followed by these
// eight.
std::vector<std::uint8_t> FakeHidrawTree::BoardDescriptor() {
    return DescriptorWithOutputBytes(8);
}

}  // namespace lexaro::test
