#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace lexaro::bench {

// The window's surroundings for a benchmark: settings in a folder of their own with Port 0,
// and hidraw roots without boards, so no error box and no device takes part. Without a display
// the offscreen platform stands in (and the figures say less).
class WindowBenchSetup {
  public:
    WindowBenchSetup() {
        char pattern[] = "/tmp/lexaro-bench-XXXXXX";
        root_ = mkdtemp(pattern) ? pattern : "/tmp";
        std::filesystem::create_directories(root_ + "/config/ZENBOR");
        std::filesystem::create_directories(root_ + "/sys/class/hidraw");
        std::filesystem::create_directories(root_ + "/dev");
        std::ofstream(root_ + "/config/ZENBOR/LEXARO.conf") << "[MainForm]\nPort=0\n";
        setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
        setenv("LEXARO_SYSFS_ROOT", (root_ + "/sys").c_str(), 1);
        setenv("LEXARO_DEV_ROOT", (root_ + "/dev").c_str(), 1);
        const char* display = getenv("DISPLAY");
        if (!display || !*display) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            std::printf(
                "(no DISPLAY: offscreen platform; run under xvfb-run -a for real figures)\n");
        }
    }
    ~WindowBenchSetup() {
        std::error_code ignored;
        if (root_ != "/tmp") std::filesystem::remove_all(root_, ignored);
    }

  private:
    std::string root_;
};

}  // namespace lexaro::bench
