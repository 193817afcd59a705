/*
 * Splits a file into numbered lines without holding it whole. ReadNumberedLines reads the
 * descriptor in pieces and hands each piece to a LineSplitter. Feed cuts lines at CR, LF or NUL
 * and keeps an unfinished line in partial_ through the keeper until a later piece ends it. Finish
 * must follow the last Feed so that a final line without a line end is passed on.
 */
#include "project/text_lines.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace lexaro {
namespace {

constexpr std::size_t kReadPiece = 256 * 1024;

// A NUL ends a line like CR or LF, and Feed also stops the text there.
bool EndsText(char c) {
    return c == '\n' || c == '\r' || c == '\0';
}

}  // namespace

void LineSplitter::Emit(std::string_view line) {
    if (!line.empty()) on_line_(line, number_);
}

bool LineSplitter::Feed(std::string_view piece) {
    if (ended_) return false;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < piece.size(); ++i) {
        const char c = piece[i];
        // after_cr_ carries over between calls, so a CR that ends one piece and an LF that opens
        // the next still make a single line end.
        const bool lf_of_crlf = after_cr_ && c == '\n';
        after_cr_ = c == '\r';
        if (!EndsText(c)) continue;
        if (lf_of_crlf) {
            begin = i + 1;  // the empty line between CR and LF; no new line either
            continue;
        }
        if (partial_.empty()) {
            Emit(piece.substr(begin, i - begin));
        } else {
            // The earlier part of the line sits in partial_; the keeper appends this piece's part,
            // and the handler sees only what the keeper kept.
            keep_(partial_, piece.substr(begin, i - begin));
            Emit(partial_);
            partial_.clear();
        }
        ++number_;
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
    return ReadNumberedLines(
        fd, [&on_line](std::string_view line, long) { on_line(line); }, keep);
}

bool ReadNumberedLines(int fd, const LineSplitter::NumberedLineHandler& on_line,
                       LineSplitter::LineKeeper keep) {
    LineSplitter splitter(on_line, keep);
    // A small file needs no large buffer: one read takes it whole and the next sees its end.
    struct stat info {};
    std::size_t piece = kReadPiece;
    // A 100-byte regular file gets a 101-byte buffer: the first read returns all 100 bytes and the
    // second returns 0.
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
        static_cast<std::uint64_t>(info.st_size) < kReadPiece)
        piece = static_cast<std::size_t>(info.st_size) + 1;
    std::vector<char> buffer(piece);
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            // Finish is skipped here, so an unfinished last line is not passed on; errno still
            // holds the reason read gave.
            return false;
        }
        if (n == 0) break;
        if (!splitter.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) break;
    }
    splitter.Finish();
    return true;
}

}  // namespace lexaro
