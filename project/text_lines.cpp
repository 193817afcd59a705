#include "project/text_lines.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace lexaro {
namespace {

constexpr std::size_t kReadPiece = 256 * 1024;

bool EndsText(char c) {
    return c == '\n' || c == '\r' || c == '\0';
}

}  // namespace

void LineSplitter::Emit(std::string_view line) {
    if (!line.empty()) on_line_(line);
}

bool LineSplitter::Feed(std::string_view piece) {
    if (ended_) return false;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < piece.size(); ++i) {
        const char c = piece[i];
        if (!EndsText(c)) continue;
        // A CR LF pair gives an empty line between the two, which is not passed on.
        if (partial_.empty()) {
            Emit(piece.substr(begin, i - begin));
        } else {
            keep_(partial_, piece.substr(begin, i - begin));
            Emit(partial_);
            partial_.clear();
        }
        begin = i + 1;
        if (c == '\0') {
            ended_ = true;
            return false;
        }
    }
    keep_(partial_, piece.substr(begin));
    return true;
}

void LineSplitter::Finish() {
    if (!ended_) Emit(partial_);
    partial_.clear();
    ended_ = true;
}

bool ReadLines(int fd, const LineSplitter::LineHandler& on_line, LineSplitter::LineKeeper keep) {
    LineSplitter splitter(on_line, keep);
    // A small file needs no large buffer: one read takes it whole and the next sees its end.
    struct stat info {};
    std::size_t piece = kReadPiece;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
        static_cast<std::uint64_t>(info.st_size) < kReadPiece)
        piece = static_cast<std::size_t>(info.st_size) + 1;
    std::vector<char> buffer(piece);
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        if (!splitter.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) break;
    }
    splitter.Finish();
    return true;
}

}  // namespace lexaro
