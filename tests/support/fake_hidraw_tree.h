#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lexaro::test {

// A temporary sysfs and /dev tree with hidraw devices, installed through LEXARO_SYSFS_ROOT and
// LEXARO_DEV_ROOT for as long as it lives.
class FakeHidrawTree {
  public:
    enum class Node {
        kRegularFile,  // takes every write: reports land in it byte for byte
        kFifo,         // takes writes until full; FillFifo makes its writes never complete
        kNotOpenable,  // a folder, which no one (not even root) can open for writing
        kNone,
    };

    FakeHidrawTree();
    ~FakeHidrawTree();
    FakeHidrawTree(const FakeHidrawTree&) = delete;
    FakeHidrawTree& operator=(const FakeHidrawTree&) = delete;

    // Adds hidraw<number> with HID_ID=0003:<vendor>:<product> and the report descriptor.
    void AddDevice(int number, std::uint16_t vendor, std::uint16_t product,
                   Node node = Node::kRegularFile,
                   const std::vector<std::uint8_t>& descriptor = BoardDescriptor());
    void AddBoard(int number, Node node = Node::kRegularFile) {
        AddDevice(number, 0x1781, 0x08C0, node);
    }
    // The device's uevent file with exactly this content.
    void WriteUevent(int number, const std::string& content);
    void RemoveReportDescriptor(int number);
    // Unplugging: the node and the sysfs entry go.
    void RemoveDevice(int number);
    void RemoveNode(int number);
    void RemoveClassFolder();

    std::string NodePath(int number) const;
    // What was written into a regular-file node.
    std::vector<std::uint8_t> NodeContent(int number) const;
    // Fills the FIFO node up through a descriptor of the tree's own, which also keeps the FIFO
    // open for reading; returns how many bytes went in.
    std::size_t FillFifo(int number);
    // Reads up to count bytes out of a FIFO filled with FillFifo.
    std::vector<std::uint8_t> ReadFifo(int number, std::size_t count);

    // A vendor page with one 8-byte output report (OutputReportByteLength 9).
    static std::vector<std::uint8_t> BoardDescriptor();
    // The same with an output report of report_bytes bytes.
    static std::vector<std::uint8_t> DescriptorWithOutputBytes(std::uint8_t report_bytes);

    const std::string& Root() const { return root_; }

  private:
    std::string DeviceFolder(int number) const;

    std::string root_;
    std::vector<std::pair<int, int>> fifo_fds_;  // number, descriptor
};

}  // namespace lexaro::test
