#include "project/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>

#include "platform/notifier.h"

namespace lexaro {
namespace {

constexpr int kNameAttempts = 100;

// The file a save should replace: a symbolic link is followed, so the link itself survives.
// A dangling link cannot be resolved and is replaced by the new file.
std::string ResolveTarget(const std::string& path) {
    struct stat link_info {};
    if (lstat(path.c_str(), &link_info) != 0 || !S_ISLNK(link_info.st_mode)) return path;
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Repeats a call that a signal interrupted.
template <typename Call>
auto Repeating(Call call) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) return result;
    }
}

std::string RandomSuffix() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix(8, '0');
    for (char& c : suffix) c = kDigits[generator() % (sizeof kDigits - 1)];
    return suffix;
}

}  // namespace

FileReplacement::FileReplacement(std::string path)
    : target_(ResolveTarget(path)), folder_(FolderOf(target_)) {}

FileReplacement::~FileReplacement() {
    Discard();
}

void FileReplacement::Discard() {
    const int saved_errno = errno;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
    errno = saved_errno;
}

bool FileReplacement::Create() {
    Discard();
    not_regular_ = false;
    struct stat existing {};
    if (stat(target_.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        // A rename would put a file where the FIFO or the device node was.
        not_regular_ = true;
        errno = S_ISDIR(existing.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    // Hidden, and named after the target, so a leftover of a crash is easy to place.
    const std::string stem = (folder_ == "/" ? "" : folder_) + "/." + NameOf(target_) + ".";
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = stem + RandomSuffix() + ".tmp";
        // 0666 under the umask: the permissions any new file would get.
        const int fd = Repeating(
            [&] { return open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        fd_ = fd;
        temporary_ = std::move(name);
        struct stat old_file {};
        if (stat(target_.c_str(), &old_file) == 0 && S_ISREG(old_file.st_mode)) {
            // Keep the replaced file's owner and permissions; an owner we may not give stays ours.
            (void)!fchown(fd_, old_file.st_uid, old_file.st_gid);
            fchmod(fd_, old_file.st_mode & 07777);
        }
        return true;
    }
    errno = EEXIST;
    return false;
}

bool FileReplacement::Write(std::string_view data) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    while (!data.empty()) {
        const ssize_t n = write(fd_, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool FileReplacement::Flush() {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    const bool synced = Repeating([this] { return fsync(fd_); }) == 0;
    const int saved_errno = errno;
    const bool closed = close(fd_) == 0;
    fd_ = -1;
    if (!synced) errno = saved_errno;
    return synced && closed;
}

bool FileReplacement::Replace() {
    if (fd_ >= 0 || temporary_.empty()) {
        errno = EBADF;  // not flushed yet
        return false;
    }
    if (Repeating([this] { return rename(temporary_.c_str(), target_.c_str()); }) != 0)
        return false;
    temporary_.clear();
    // Best effort: not every file system can flush a folder.
    // The new file is in place by now, so a failure here cannot keep the old one: it is not
    // reported, as on file systems that cannot flush a folder at all.
    const int folder =
        Repeating([this] { return open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (folder >= 0) {
        Repeating([folder] { return fsync(folder); });
        close(folder);
    }
    return true;
}

std::string FileReplacement::FailureText(int error_number) const {
    return not_regular_ ? "not a regular file" : SystemErrorText(error_number);
}

bool ReplaceFileContent(const std::string& path, std::string_view data, std::string& reason) {
    FileReplacement file(path);
    if (file.Create() && file.Write(data) && file.Flush() && file.Replace()) return true;
    reason = file.FailureText(errno);
    return false;
}

bool ExistsAndIsNotAFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

}  // namespace lexaro
