#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace lexaro::bench {

// A tree with one relay board, hidraw0, installed through LEXARO_SYSFS_ROOT and LEXARO_DEV_ROOT;
// its node is a regular file that keeps every report. The board can be unplugged and plugged in.
class FakeBoardTree {
  public:
    FakeBoardTree() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "lexaro-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::exit(1);
        root = pattern;
        std::filesystem::create_directories(root + "/dev");
        PlugIn();
        setenv("LEXARO_SYSFS_ROOT", (root + "/sys").c_str(), 1);
        setenv("LEXARO_DEV_ROOT", (root + "/dev").c_str(), 1);
    }
    ~FakeBoardTree() { std::filesystem::remove_all(root); }
    FakeBoardTree(const FakeBoardTree&) = delete;
    FakeBoardTree& operator=(const FakeBoardTree&) = delete;

    void PlugIn() const {
        const std::string device = root + "/sys/class/hidraw/hidraw0/device";
        std::filesystem::create_directories(device);
        std::ofstream(device + "/uevent") << "HID_ID=0003:00001781:000008C0\n";
        // One 8-byte output report: OutputReportByteLength 9.
        const unsigned char descriptor[] = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75,
                                            0x08, 0x95, 0x08, 0x09, 0x01, 0x91, 0x02, 0xC0};
        std::ofstream(device + "/report_descriptor", std::ios::binary)
            .write(reinterpret_cast<const char*>(descriptor), sizeof descriptor);
        std::ofstream(Node(), std::ios::app);
    }
    void Unplug() const {
        std::filesystem::remove_all(root + "/sys/class/hidraw/hidraw0");
        std::filesystem::remove(Node());
    }
    std::string Node() const { return root + "/dev/hidraw0"; }

    std::string root;
};

}  // namespace lexaro::bench
