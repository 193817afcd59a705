#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace lexaro {

// Splits a text into lines as it arrives, piece by piece, so that a large file never has to be
// held whole. A line ends at CR LF, a lone CR or a lone LF; a last line without a line end
// counts; a NUL character ends the text. Empty lines are not passed on, but counted: each line
// comes with its number as an editor shows it (the first line is 1; CR LF ends one line).
class LineSplitter {
  public:
    using LineHandler = std::function<void(std::string_view line)>;
    using NumberedLineHandler = std::function<void(std::string_view line, long number)>;
    // Appends the next part of an unfinished line to what is kept of it. A keeper that drops
    // what its reader never uses bounds the memory an endless line takes.
    using LineKeeper = void (*)(std::string& kept, std::string_view more);

    explicit LineSplitter(LineHandler on_line, LineKeeper keep = KeepAll)
        : on_line_([handler = std::move(on_line)](std::string_view line, long) { handler(line); }),
          keep_(keep) {}
    LineSplitter(NumberedLineHandler on_line, LineKeeper keep)
        : on_line_(std::move(on_line)), keep_(keep) {}

    static void KeepAll(std::string& kept, std::string_view more) { kept.append(more); }

    // Takes the next piece of the text. Returns false once the text has ended at a NUL;
    // further pieces are then ignored.
    bool Feed(std::string_view piece);
    // The text is complete: passes on a last line that had no line end.
    void Finish();

  private:
    void Emit(std::string_view line);

    NumberedLineHandler on_line_;
    LineKeeper keep_;
    std::string partial_;  // what is kept of a line that continues in the next piece
    bool ended_ = false;
    long number_ = 1;        // of the line under way
    bool after_cr_ = false;  // the last character fed was a CR: an LF now ends no new line
};

// Reads a file descriptor to its end (or to a NUL) and passes on its lines. Returns false when
// a read failed, with errno set.
bool ReadLines(int fd, const LineSplitter::LineHandler& on_line,
               LineSplitter::LineKeeper keep = LineSplitter::KeepAll);
bool ReadNumberedLines(int fd, const LineSplitter::NumberedLineHandler& on_line,
                       LineSplitter::LineKeeper keep = LineSplitter::KeepAll);

}  // namespace lexaro
