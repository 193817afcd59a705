#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lexaro {

// Shows an error box: a caption and a text, one OK button. The window shows a modal box on its
// own thread (a caller on another thread waits until it is closed), the command-line runner
// prints to stderr, tests record.
class Notifier {
  public:
    virtual ~Notifier() = default;
    virtual void ShowMessage(const std::string& caption, const std::string& text) = 0;
};

// An error box to show later: code that meets an error while it holds a lock hands the box to
// its caller, which shows it once no lock is held, so the other thread never waits for the user.
struct ErrorBox {
    std::string caption;
    std::string text;
    bool operator==(const ErrorBox&) const = default;
};

// Prints "caption: text" on stderr.
class ConsoleNotifier final : public Notifier {
  public:
    void ShowMessage(const std::string& caption, const std::string& text) override;
};

// Keeps every box shown, for tests.
class RecordingNotifier final : public Notifier {
  public:
    struct Message {
        std::string caption;
        std::string text;
    };
    void ShowMessage(const std::string& caption, const std::string& text) override;
    std::vector<Message> Messages() const;

  private:
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
};

// The process's notifier; a console notifier until another is installed.
Notifier& CurrentNotifier();
// Installs a notifier (none restores the console one) and returns the previous one. The
// caller keeps ownership and keeps it alive while it is installed.
Notifier* InstallNotifier(Notifier* notifier);

// The system's text for an errno value.
std::string SystemErrorText(int error_number);

}  // namespace lexaro
