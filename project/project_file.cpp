#include "project/project_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/notifier.h"
#include "project/entry_extension.h"
#include "project/file_replacement.h"
#include "project/line_tokenizer.h"
#include "project/number_forms.h"
#include "project/text_lines.h"
#include "scheduling/solar_events.h"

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

// What a save writes of the program besides its rows.
struct WriteContext {
    std::optional<GeoLocation> location;
    std::int64_t today = 0;  // the local day of writing
};

// The START token of an entry: a sun entry's is the time of day its event comes today, or, on a
// day without the event, its own start when that is a time of day.
StartValue StartToWrite(const ProgramEntry& entry, const WriteContext& context) {
    const StartValue start = entry.Start;
    const SunTime sun = entry.Sun;
    if (!sun.IsSet() || !context.location) return start;
    if (const auto time_of_day = SunFiringTimeOfDay(sun, *context.location, context.today))
        return *time_of_day;
    return StartKindOf(start) == StartKind::skTimeOfDay ? start : 0.5;
}

void AppendEntryLine(std::string& out, const ProgramEntry& entry, const WriteContext& context) {
    out += "StateChange = ";
    AppendFixed9(out, StartToWrite(entry, context));
    out += ' ';
    AppendFixed9(out, entry.Interval);
    out += ' ';
    AppendHex(out, entry.Pattern);
    out += ' ';
    AppendDecimal(out, entry.Iterations);
    AppendEntryExtension(out, entry.Days, entry.Sun, entry.ExtraTokens);
    out += "\r\n";
}

void AppendLocationLine(std::string& out, const GeoLocation& where) {
    out += "Location = ";
    AppendShortestFixed(out, where.latitude);
    out += ' ';
    AppendShortestFixed(out, where.longitude);
    out += "\r\n";
}

// What a load learns beyond the entries themselves.
class FileReading {
  public:
    FileReading(TlxProgram& program, const ProjectNotifications& notifications)
        : program_(program), notifications_(notifications) {}

    // One line of the file: an entry, a loop setting, a location, or nothing.
    void ReadLine(std::string_view line, long number) {
        const LineTokens tokens = TokenizeLine(line);
        if (tokens.count == 0) return;
        const std::string_view key = tokens[0];
        if (key == "StateChange" && tokens.count >= 4) {
            ProgramEntry& entry = program_.Append();
            entry.Start = ReadDecimal(tokens[1]);
            entry.Interval = ReadDecimal(tokens[2]);
            entry.Pattern = HexToIntDef(tokens[3], kUnreadablePattern);
            entry.Iterations = tokens.count >= 5 ? ReadInteger(tokens[4]) : 0;
            if (tokens.count > 5) ReadExtension(entry, line, number);
        } else if (key == "looping" && tokens.count >= 2) {
            program_.SetLoop(ReadInteger(tokens[1]) != 0);
        } else if (key == "Location" && tokens.count >= 2) {
            ReadLocation(tokens, number);
        }
    }

    // The line of the first sun entry, 0 for none.
    long FirstSunLine() const { return first_sun_line_; }
    bool HasLocation() const { return has_location_; }

  private:
    void ReadExtension(ProgramEntry& entry, std::string_view line, long number) {
        EntryExtension extension = ReadEntryExtension(line);
        entry.Days = extension.days;
        entry.Sun = extension.sun;
        entry.ExtraTokens = std::move(extension.unknown);
        for (const std::string& text : extension.warnings) Warn(number, text);
        if (extension.sun.IsSet() && first_sun_line_ == 0) first_sun_line_ = number;
        if (extension.days != kEveryDay && !extension.sun.IsSet() &&
            StartKindOf(entry.Start) != StartKind::skTimeOfDay)
            Warn(number, "days= on an entry that is not a time of day changes nothing");
    }

    void ReadLocation(const LineTokens& tokens, long number) {
        const auto latitude = tokens.count >= 3 ? ReadDecimalIfNumber(tokens[1]) : std::nullopt;
        const auto longitude = tokens.count >= 3 ? ReadDecimalIfNumber(tokens[2]) : std::nullopt;
        if (latitude && longitude && IsValidLocation({*latitude, *longitude})) {
            program_.SetLocation(GeoLocation{*latitude, *longitude});
            has_location_ = true;
            return;
        }
        Warn(number,
             "bad Location line left out: it wants a latitude (-90 to 90) and a longitude (-180 "
             "to 180) in decimal degrees");
    }

    void Warn(long number, const std::string& text) {
        if (notifications_.Warning) notifications_.Warning(number, text);
    }

    TlxProgram& program_;
    const ProjectNotifications& notifications_;
    long first_sun_line_ = 0;
    bool has_location_ = false;
};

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
    WriteContext context;
    context.location = program.Location();
    if (context.location) {
        AppendLocationLine(text, *context.location);
        context.today = LocalDayOf(LocalFromUtc(program.Clock().Read().utc));
    }
    const int count = program.EntryCount();
    for (int row = 0; row < count; ++row) {
        AppendEntryLine(text, program.Entry(row), context);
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
    program.SetLocation(std::nullopt);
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
    FileReading reading(program, notifications);
    try {
        read_all = ReadNumberedLines(
            fd, [&reading](std::string_view line, long number) { reading.ReadLine(line, number); },
            AppendEntryTokenizable);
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
    if (reading.FirstSunLine() != 0 && !reading.HasLocation()) {
        // Without a place there is no sunrise to fire at; running the fallback times instead
        // would switch at times the user never chose.
        program.Clear();
        program.SetLoop(loop_before);
        ShowError("Cannot load " + path + ": line " + std::to_string(reading.FirstSunLine()) +
                  " fires at a solar event, but the file has no \"Location = LATITUDE "
                  "LONGITUDE\" line");
        return LoadResult::lrRefused;
    }

    // Entries with equal sort keys keep their file order through Ordinal.
    program.Sort();
    if (notifications.ProjectLoaded) notifications.ProjectLoaded();
    return LoadResult::lrLoaded;
}

}  // namespace lexaro
