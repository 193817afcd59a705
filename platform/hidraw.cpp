/*
 * Finds hidraw devices through sysfs and writes reports to their nodes. Listing, uevent and report
 * descriptor reads all go through files under SysfsRoot, and nodes under DevRoot; environment
 * variables can replace both roots. HidrawDevice holds a ReportWriter on the opened descriptor:
 * StartWrite submits a report, WaitWritten waits for it within a limit, and CancelWrite either
 * gives up a pending report or reports the device gone. Every failure is kept in last_error_ for
 * the caller.
 */
#include "platform/hidraw.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/hid_report_descriptor.h"

namespace lexaro {
namespace {

// An unset variable and an empty one both take the fallback.
std::string RootFromEnvironment(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    return value && *value ? std::string(value) : std::string(fallback);
}

std::string DeviceFolder(const std::string& name) {
    return SysfsRoot() + "/class/hidraw/" + name + "/device/";
}

// The N of "hidrawN", or nothing for any other name.
std::optional<unsigned long> HidrawNumber(const std::string& name) {
    constexpr std::string_view kPrefix = "hidraw";
    // At least one character must follow the prefix, and all of them must be digits: "hidraw12"
    // gives 12, while "hidraw", "hidrawx" and "hidraw1a" give nothing.
    if (name.size() <= kPrefix.size() || name.compare(0, kPrefix.size(), kPrefix) != 0)
        return std::nullopt;
    unsigned long number = 0;
    const char* first = name.data() + kPrefix.size();
    const char* last = name.data() + name.size();
    const auto [end, ec] = std::from_chars(first, last, number);
    if (ec != std::errc() || end != last) return std::nullopt;
    return number;
}

// Reads a whole file; sysfs attributes report a size of 4096 whatever they hold, so it is read
// until the end.
std::optional<std::string> ReadWholeFile(const std::string& path, SystemCallError* error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = LastSystemCallError("open");
        return std::nullopt;
    }
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (error) *error = LastSystemCallError("read");
            close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return content;
}

bool ParseHex(std::string_view text, std::uint32_t* value) {
    // from_chars stops at the first non-hex character, so end must reach the field's end; a value
    // past 32 bits gives out_of_range and fails as well.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value, 16);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// "HID_ID=0003:00001781:000008C0" (bus, vendor, product in hex).
std::optional<HidId> ParseHidIdLine(std::string_view value) {
    const std::size_t first = value.find(':');
    // Without a first colon, second stays npos, so both cases end at the next line.
    const std::size_t second = first == std::string_view::npos ? first : value.find(':', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    std::uint32_t bus = 0, vendor = 0, product = 0;
    // Vendor and product must fit in 16 bits: 00001781 passes as 0x1781, while 00010000 is
    // refused.
    if (!ParseHex(value.substr(0, first), &bus) ||
        !ParseHex(value.substr(first + 1, second - first - 1), &vendor) ||
        !ParseHex(value.substr(second + 1), &product) || vendor > 0xFFFF || product > 0xFFFF)
        return std::nullopt;
    return HidId{bus, static_cast<std::uint16_t>(vendor), static_cast<std::uint16_t>(product)};
}

// True when the node the descriptor was opened on has been removed. The node of a hidraw device
// goes away with the device, so this tells an unplugged board on every kind of node, before a
// write that could otherwise land in a file nobody will read.
bool NodeRemoved(int fd) {
    struct stat st {};
    // The link count falls to 0 once the node's last name is unlinked while the descriptor stays
    // open; a failing fstat counts as not removed.
    return fstat(fd, &st) == 0 && st.st_nlink == 0;
}

}  // namespace

std::string SysfsRoot() {
    return RootFromEnvironment("LEXARO_SYSFS_ROOT", "/sys");
}
std::string DevRoot() {
    return RootFromEnvironment("LEXARO_DEV_ROOT", "/dev");
}

HidrawListing ListHidrawDevices() {
    HidrawListing listing;
    const std::string folder = SysfsRoot() + "/class/hidraw";
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        listing.error = LastSystemCallError("opendir");
        return listing;
    }
    std::vector<std::pair<unsigned long, std::string>> found;
    for (;;) {
        // readdir returns null both at the end and on error, so only a cleared errno tells them
        // apart.
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry) {
            if (errno != 0) listing.error = LastSystemCallError("readdir");
            break;
        }
        const std::string name = entry->d_name;
        if (const auto number = HidrawNumber(name)) found.emplace_back(*number, name);
    }
    if (closedir(dir) != 0 && !listing.error) listing.error = LastSystemCallError("closedir");
    // Names are sorted by their number, not as text, so hidraw10 follows hidraw2. After a readdir
    // or closedir error, the names read so far are still returned.
    std::sort(found.begin(), found.end());
    for (auto& [number, name] : found) listing.names.push_back(std::move(name));
    return listing;
}

std::string HidrawNodePath(const std::string& name) {
    return DevRoot() + "/" + name;
}

std::optional<HidUevent> ReadHidUevent(const std::string& name, SystemCallError* error) {
    const auto content = ReadWholeFile(DeviceFolder(name) + "uevent", error);
    if (!content) return std::nullopt;
    std::istringstream lines(*content);
    std::string line;
    constexpr std::string_view kIdKey = "HID_ID=";
    constexpr std::string_view kSerialKey = "HID_UNIQ=";
    std::optional<HidId> id;
    bool id_seen = false;  // the first HID_ID line counts, well-formed or not
    std::string serial;
    bool serial_seen = false;
    // Only the first HID_UNIQ line counts too, and other lines are ignored; a HID_UNIQ line with
    // no value gives an empty serial.
    while (std::getline(lines, line)) {
        if (!id_seen && line.starts_with(kIdKey)) {
            id_seen = true;
            id = ParseHidIdLine(std::string_view(line).substr(kIdKey.size()));
        } else if (!serial_seen && line.starts_with(kSerialKey)) {
            serial_seen = true;
            serial = line.substr(kSerialKey.size());
        }
    }
    // A missing or malformed HID_ID is given as ENODATA under "uevent", apart from a failed open
    // or read.
    if (!id) {
        if (error) *error = {"uevent", ENODATA};
        return std::nullopt;
    }
    return HidUevent{*id, std::move(serial)};
}

std::optional<HidId> ReadHidId(const std::string& name, SystemCallError* error) {
    const auto uevent = ReadHidUevent(name, error);
    if (!uevent) return std::nullopt;
    return uevent->id;
}

namespace {

std::string ResolvedPath(const std::string& path) {
    std::error_code error;
    const auto resolved = std::filesystem::canonical(path, error);
    // canonical resolves every link and needs the path to exist; on any failure the empty string
    // stands for unresolved.
    return error ? std::string() : resolved.string();
}

}  // namespace

std::string HidrawSysfsDevice(const std::string& name) {
    return ResolvedPath(DeviceFolder(name));
}

bool HidrawDeviceIs(const std::string& name, const std::string& path) {
    const std::string wanted = ResolvedPath(path);
    if (wanted.empty()) return false;
    if (wanted == ResolvedPath(HidrawNodePath(name))) return true;
    const std::string device = HidrawSysfsDevice(name);
    // The path matches the device's own sysfs folder or any folder above it; the added "/" keeps a
    // folder ending in 1-1 from matching one ending in 1-10.
    return !device.empty() && (device == wanted || device.starts_with(wanted + "/"));
}

std::optional<std::size_t> ReadOutputReportByteLength(const std::string& name,
                                                      SystemCallError* error) {
    const auto content = ReadWholeFile(DeviceFolder(name) + "report_descriptor", error);
    if (!content) return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(content->data());
    // A descriptor with no output report gives 0 here, not an error.
    return OutputReportByteLength({bytes, content->size()});
}

HidrawDevice HidrawDevice::Open(const std::string& path) {
    // A device node has no file position, so O_APPEND changes nothing on it; on a regular file
    // standing in for one it keeps the reports of every open one after another. Not O_NONBLOCK:
    // the writer thread takes the wait, so a FIFO standing in for a node blocks as a board does.
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_APPEND);
    // A failed open still gives a device, holding no writer and the open's error, so callers
    // handle both cases through one object.
    HidrawDevice device(fd);
    if (fd < 0) device.last_error_ = LastSystemCallError("open");
    return device;
}

HidrawDevice::HidrawDevice(int fd) {
    if (fd >= 0) writer_ = std::make_unique<ReportWriter>(fd);
}

HidrawDevice::~HidrawDevice() = default;
HidrawDevice::HidrawDevice(HidrawDevice&& other) noexcept = default;
HidrawDevice& HidrawDevice::operator=(HidrawDevice&& other) noexcept = default;

void HidrawDevice::StartWrite(std::span<const std::uint8_t> report) {
    // Each start clears the state of the previous write, so WaitWritten speaks only of this
    // report.
    pending_ = 0;
    write_failed_ = false;
    if (!writer_) {
        // A device that failed to open keeps that failure; without one, the descriptor is gone.
        if (!last_error_) last_error_ = {"write", EBADF};
        write_failed_ = true;
        return;
    }
    if (NodeRemoved(writer_->Fd())) {
        last_error_ = {"write", ENODEV};
        write_failed_ = true;
        return;
    }
    // WaitWritten takes a pending_ of 0 as already completed.
    pending_ = writer_->Submit(report);
}

HidrawDevice::WaitResult HidrawDevice::WaitWritten(int timeout_ms) {
    // A write that failed at start or earlier reads as timed out; last_error_ already holds the
    // reason.
    if (write_failed_) return WaitResult::kTimedOut;
    if (pending_ == 0) return WaitResult::kCompleted;
    const ReportWriter::Status status = writer_->Wait(pending_, timeout_ms);
    switch (status.outcome) {
        case ReportWriter::Outcome::kWritten:
            pending_ = 0;
            return WaitResult::kCompleted;
        case ReportWriter::Outcome::kFailed:
            pending_ = 0;
            write_failed_ = true;
            last_error_ = status.error;
            return WaitResult::kTimedOut;
        // The limit passed with the report still queued; pending_ is kept for a later wait or for
        // CancelWrite.
        case ReportWriter::Outcome::kPending:
            break;
    }
    last_error_ = status.error ? status.error : SystemCallError{"write", ETIMEDOUT};
    return WaitResult::kTimedOut;
}

bool HidrawDevice::CancelWrite() {
    if (!writer_) {
        if (!last_error_) last_error_ = {"cancel", EBADF};
        return false;
    }
    const int fd = writer_->Fd();
    pollfd p{fd, POLLOUT, 0};
    // The device counts as gone when its node was unlinked, when the last write failed with
    // ENODEV, or when a zero-timeout poll shows an error, hangup or invalid descriptor. A gone
    // device keeps its pending report and returns false, which the board treats as a failed cancel
    // before opening it again.
    const bool gone = NodeRemoved(fd) || (write_failed_ && last_error_.error == ENODEV) ||
                      (poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)));
    if (gone) {
        last_error_ = {"cancel", ENODEV};
        return false;
    }
    // Otherwise the pending report is given up and the state reset, so the next StartWrite begins
    // clean.
    if (pending_ != 0) writer_->GiveUp(pending_);
    pending_ = 0;
    write_failed_ = false;
    return true;
}

void HidrawDevice::Close() {
    // last_error_ is kept here; a later write fails, and it reports EBADF only when no earlier
    // error is still held.
    writer_.reset();
    pending_ = 0;
    write_failed_ = false;
}

}  // namespace lexaro
