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
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out;
}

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
        result = LoadProject(program, path);
    } catch (...) {
        InstallNotifier(previous);
        throw;
    }
    const int reason = errno;
    InstallNotifier(previous);
    for (const RecordingNotifier::Message& box : boxes.Messages())
        CurrentNotifier().ShowMessage(box.caption, box.text + ": " + SystemErrorText(reason));
    switch (result) {
        case LoadResult::lrLoaded:
            return true;
        case LoadResult::lrCannotOpen:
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
