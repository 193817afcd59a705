#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/report_writer.h"
#include "platform/system_call_error.h"

namespace lexaro {

// The roots of the sysfs and /dev trees: "/sys" and "/dev", or the folders named by
// LEXARO_SYSFS_ROOT and LEXARO_DEV_ROOT, so tests run this code on a fake tree.
std::string SysfsRoot();
std::string DevRoot();

// The hidraw devices present ("hidraw0", "hidraw2", ...), in order of their number, from
// <sysfs>/class/hidraw. error is set when the folder cannot be read.
struct HidrawListing {
    std::vector<std::string> names;
    SystemCallError error;
};
HidrawListing ListHidrawDevices();

// <dev>/<name>, the device node of a hidraw device.
std::string HidrawNodePath(const std::string& name);

// The bus, vendor and product of a hidraw device, from HID_ID=bus:vendor:product in
// <sysfs>/class/hidraw/<name>/device/uevent. A file without a well-formed HID_ID fails with
// ENODATA.
struct HidId {
    std::uint32_t bus = 0;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
};
std::optional<HidId> ReadHidId(const std::string& name, SystemCallError* error);

// What the uevent file tells of a hidraw device, read and parsed once: its HID_ID, and its
// serial number as the kernel knows it (HID_UNIQ; empty when it has none). Fails as ReadHidId.
struct HidUevent {
    HidId id;
    std::string serial;
};
std::optional<HidUevent> ReadHidUevent(const std::string& name, SystemCallError* error);

// The device's folder in sysfs with every link resolved (/sys/devices/.../0003:1781:08C0.0004);
// empty when it cannot be resolved.
std::string HidrawSysfsDevice(const std::string& name);

// True when path names this hidraw device: its device node (or a link to it), its sysfs device
// folder, or a folder above that one (the USB device it belongs to).
bool HidrawDeviceIs(const std::string& name, const std::string& path);

// The device's OutputReportByteLength (longest output report + 1 for the report id, 0 when it
// has none), from <sysfs>/class/hidraw/<name>/device/report_descriptor.
std::optional<std::size_t> ReadOutputReportByteLength(const std::string& name,
                                                      SystemCallError* error);

// An open hidraw node driven with asynchronous writes: a write is started, then waited for
// with a time-out, and can be given up. The writes run on the node's own writer thread
// (ReportWriter), since a hidraw write holds its thread in the kernel until the USB transfer is
// done, whatever O_NONBLOCK says: no wait here lasts longer than its time-out.
class HidrawDevice {
  public:
    enum class WaitResult { kCompleted, kTimedOut };

    // Opens the node for reading and writing. On failure the device holds no descriptor and
    // keeps the open's error; every write on it fails with that error.
    static HidrawDevice Open(const std::string& path);

    HidrawDevice() = default;
    ~HidrawDevice();
    HidrawDevice(HidrawDevice&& other) noexcept;
    HidrawDevice& operator=(HidrawDevice&& other) noexcept;
    HidrawDevice(const HidrawDevice&) = delete;
    HidrawDevice& operator=(const HidrawDevice&) = delete;

    bool IsOpen() const { return writer_ != nullptr; }

    // Starts writing one report. An earlier report still waiting behind a write in the kernel is
    // replaced by this one. A write to a node that has been removed (the device was unplugged)
    // fails at once with ENODEV.
    void StartWrite(std::span<const std::uint8_t> report);

    // Waits up to timeout_ms for the pending write to complete. kTimedOut also when the write
    // failed: it cannot complete, so there is nothing to wait for; LastError says why (for a
    // write still under way: ETIMEDOUT, or the node's own answer such as EAGAIN).
    WaitResult WaitWritten(int timeout_ms);

    // Gives up the pending write. Fails when the device holds no descriptor, reports an error or
    // hang-up, or its last write found it gone (ENODEV: it was unplugged): then only a new open
    // helps.
    bool CancelWrite();

    // Closes the device without waiting for a write the kernel still holds.
    void Close();

    // The last failure of a call on this device.
    const SystemCallError& LastError() const { return last_error_; }

  private:
    explicit HidrawDevice(int fd);

    std::unique_ptr<ReportWriter> writer_;
    std::uint64_t pending_ = 0;  // ticket of the write waited for; 0: none
    bool write_failed_ = false;
    SystemCallError last_error_;
};

}  // namespace lexaro
