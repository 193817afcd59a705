#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "app/cli/cli_options.h"
#include "app/cli/commands.h"
#include "platform/notifier.h"
#include "project/project_file.h"
#include "scheduling/tTProg.h"

namespace lexaro::cli {

std::string Escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto escape = [&out](unsigned char byte) {
        char text[5];
        std::snprintf(text, sizeof text, "\\x%02X", byte);
        out += text;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (byte < 0x20 || byte == 0x7F) {
            escape(byte);
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            // A C1 control in UTF-8 (C2 9B is CSI): both bytes escaped.
            escape(byte);
            escape(next);
            ++i;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

namespace {

// The reason a file could not be opened. The loader refuses what is not a regular file (a
// FIFO, a device) without a system error.
std::string OpenFailureText(const std::string& path, int reason) {
    struct stat info {};
    if (reason == 0 && stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return "not a regular file";
    return SystemErrorText(reason);
}

}  // namespace

void PrintError(const std::string& message) {
    std::fprintf(stderr, "lexaro-cli: %s\n", Escaped(message).c_str());
}

int UsageError(const Command& command, const std::string& message) {
    PrintError(message);
    std::fprintf(stderr, "Usage: lexaro-cli %s\nTry 'lexaro-cli %s --help' for more.\n",
                 command.synopsis, command.name);
    return kExitBadInput;
}

bool LoadProgramFile(TlxProgram& program, const std::string& path) {
    // The loader's error box names the file; the system's reason goes after its text.
    RecordingNotifier boxes;
    Notifier* const previous = InstallNotifier(&boxes);
    LoadResult result = LoadResult::lrNoFile;
    try {
        // What the file holds that this version does not read goes to standard error; the
        // load goes on.
        ProjectNotifications notifications;
        notifications.Warning = [&path](long line, const std::string& text) {
            PrintError("warning: " + path + " line " + std::to_string(line) + ": " + text);
        };
        result = LoadProject(program, path, notifications);
    } catch (...) {
        InstallNotifier(previous);
        throw;
    }
    const int reason = errno;
    InstallNotifier(previous);
    for (const RecordingNotifier::Message& box : boxes.Messages())
        CurrentNotifier().ShowMessage(box.caption,
                                      result == LoadResult::lrRefused
                                          ? box.text
                                          : box.text + ": " + OpenFailureText(path, reason));
    switch (result) {
        case LoadResult::lrLoaded:
            return true;
        case LoadResult::lrCannotOpen:
        case LoadResult::lrRefused:
            return false;
        case LoadResult::lrNoFile:
            break;
    }
    // Say why: the name may be missing, a folder, or unreachable.
    struct stat info {};
    const int missing = stat(path.c_str(), &info) == 0 ? EISDIR : errno;
    PrintError("cannot read '" + path + "': " + SystemErrorText(missing));
    return false;
}

std::optional<int> LoadDryRunProgram(const Command& command, const ParsedArguments& parsed,
                                     ProgramValues& values) {
    if (parsed.operands.size() != 1)
        return UsageError(command,
                          parsed.operands.empty() ? "no FILE given" : "more than one FILE given");
    const std::string& path = parsed.operands[0];
    {
        TlxProgram loaded;
        if (!LoadProgramFile(loaded, path)) return kExitBadInput;
        values = CopyProgram(loaded);
    }
    if (const auto choice = parsed.LastOf({"--loop", "--no-loop"}))
        values.loop = *choice == "--loop";
    if (values.entries.empty()) {
        PrintError("nothing to run: '" + path + "' has no entries");
        return kExitNothingToRun;
    }
    return std::nullopt;
}

}  // namespace lexaro::cli
