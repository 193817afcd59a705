#include "project/project_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/notifier.h"
#include "project/file_replacement.h"
#include "project/line_tokenizer.h"
#include "project/number_forms.h"
#include "project/text_lines.h"

namespace lexaro {
namespace {

constexpr const char* kErrorCaption = "Error";
constexpr std::size_t kWritePiece = 64 * 1024;

void ShowError(const std::string& text) {
    CurrentNotifier().ShowMessage(kErrorCaption, text);
}

// Opens a project file for reading: only a regular file (or a link to one) is one. Anything else
// (a FIFO, a device, a socket) could block the read or never end; it counts as not openable.
// Opened without blocking, so a FIFO with no writer does not hang the open itself.
int OpenProjectFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

void AppendEntryLine(std::string& out, const ProgramEntry& entry) {
    out += "StateChange = ";
    AppendFixed9(out, entry.Start);
    out += ' ';
    AppendFixed9(out, entry.Interval);
    out += ' ';
    AppendHex(out, entry.Pattern);
    out += ' ';
    AppendDecimal(out, entry.Iterations);
    out += "\r\n";
}

// One line of the file: an entry, a loop setting, or nothing.
void ReadProjectLine(TlxProgram& program, std::string_view line) {
    const LineTokens tokens = TokenizeLine(line);
    if (tokens.count == 0) return;
    const std::string_view key = tokens[0];
    if (key == "StateChange" && tokens.count >= 4) {
        ProgramEntry& entry = program.Append();
        entry.Start = ReadDecimal(tokens[1]);
        entry.Interval = ReadDecimal(tokens[2]);
        entry.Pattern = HexToIntDef(tokens[3], kUnreadablePattern);
        entry.Iterations = tokens.count >= 5 ? ReadInteger(tokens[4]) : 0;
    } else if (key == "looping" && tokens.count >= 2) {
        program.SetLoop(ReadInteger(tokens[1]) != 0);
    }
}

}  // namespace

bool WriteProjectText(const TlxProgram& program, std::int16_t port,
                      const std::function<bool(std::string_view piece)>& sink) {
    std::string text;
    text.reserve(kWritePiece + 1024);
    text += "Port = ";
    // The 16-bit selector widened with its sign: 0x8000 and above come out as FFFF....
    AppendHex(text, static_cast<std::uint32_t>(static_cast<std::int32_t>(port)));
    text += "\r\n";
    text += program.Loop() ? "looping = 1\r\n" : "looping = 0\r\n";
    const int count = program.EntryCount();
    for (int row = 0; row < count; ++row) {
        AppendEntryLine(text, program.Entry(row));
        if (text.size() >= kWritePiece) {
            if (!sink(text)) return false;
            text.clear();
        }
    }
    return sink(text);
}

bool SaveProject(const TlxProgram& program, const std::string& path, std::int16_t port) {
    FileReplacement file(path);
    // Shows the box; errno keeps the failed call's reason (the temporary file goes with `file`,
    // which keeps errno too).
    const auto fail = [](const std::string& text) {
        const int reason = errno;
        ShowError(text);
        errno = reason;
        return false;
    };
    if (!file.Create()) return fail("Cannot create file " + path);
    const bool written = WriteProjectText(
        program, port, [&file](std::string_view piece) { return file.Write(piece); });
    if (!written || !file.Flush()) return fail("Stream write error");
    if (!file.Replace()) return fail("Cannot create file " + path);
    return true;
}

LoadResult LoadProject(TlxProgram& program, const std::string& path,
                       const ProjectNotifications& notifications) {
    // A name counts as an existing file when it names anything but a folder.
    if (!ExistsAndIsNotAFolder(path)) return LoadResult::lrNoFile;
    // Reset first, so the timer thread does not fire while the entries change.
    program.Reset();
    program.Clear();
    const bool loop_before = program.Loop();
    if (notifications.ProjectLoading) notifications.ProjectLoading(path);

    const int fd = OpenProjectFile(path);
    if (fd < 0) {
        const int reason = errno;
        ShowError("Cannot open file " + path);
        errno = reason;
        return LoadResult::lrCannotOpen;
    }
    bool read_all = false;
    try {
        read_all = ReadLines(
            fd, [&program](std::string_view line) { ReadProjectLine(program, line); },
            AppendTokenizable);
    } catch (const std::bad_alloc&) {
        // Give back what the entries took, so the caller has room to say so.
        close(fd);
        program.Clear();
        program.SetLoop(loop_before);
        throw;
    }
    const int reason = errno;
    close(fd);
    if (!read_all) {
        // A file that could not be read to its end loads nothing, as one that did not open.
        program.Clear();
        program.SetLoop(loop_before);
        ShowError("Cannot open file " + path);
        errno = reason;
        return LoadResult::lrCannotOpen;
    }

    // Entries with equal sort keys keep their file order through Ordinal.
    program.Sort();
    if (notifications.ProjectLoaded) notifications.ProjectLoaded();
    return LoadResult::lrLoaded;
}

void LoadProjectText(TlxProgram& program, std::string_view text) {
    program.Reset();
    program.Clear();
    LineSplitter lines([&program](std::string_view line) { ReadProjectLine(program, line); },
                       AppendTokenizable);
    lines.Feed(text);
    lines.Finish();
    program.Sort();
}

}  // namespace lexaro
