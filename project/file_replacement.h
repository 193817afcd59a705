#pragma once

#include <string>
#include <string_view>

namespace lexaro {

// Replaces a file's whole content without ever destroying the previous one: the new content goes
// to a temporary file in the same folder, is flushed to disk and only then renamed over the
// target. Until Replace succeeds the target is untouched; a replacement that is abandoned or
// fails removes its temporary file. A target that is a symbolic link keeps the link: the file it
// points to is replaced. A target that exists and is not a regular file (a folder, a FIFO, a
// device, after following links) is refused: it is never replaced by a file. Every failing step
// leaves errno set.
class FileReplacement {
  public:
    explicit FileReplacement(std::string path);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Creates the temporary file, with the permissions of the file it replaces (or the usual
    // ones of a new file). Fails for a target that is not a regular file (errno EISDIR for a
    // folder, EINVAL for anything else).
    bool Create();
    bool Write(std::string_view data);
    // Flushes the written content to disk and closes the temporary file.
    bool Flush();
    // Renames the temporary file over the target and flushes the folder, so the new name
    // survives a power loss.
    bool Replace();

    // Why the last step failed, errno being what it left: "not a regular file" when the target
    // was refused, else the system's text.
    std::string FailureText(int error_number) const;

  private:
    void Discard();

    std::string target_;  // the path finally written: the link's file when path is a link
    std::string folder_;
    std::string temporary_;
    int fd_ = -1;
    bool not_regular_ = false;
};

// Replaces the whole content of path with data through a FileReplacement; false with the
// reason (FailureText) in reason.
bool ReplaceFileContent(const std::string& path, std::string_view data, std::string& reason);

// True when path names something that exists and is not a folder (a link counts as what it
// points to).
bool ExistsAndIsNotAFolder(const std::string& path);

}  // namespace lexaro
