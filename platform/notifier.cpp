/*
 * Routes error boxes to one process-wide notifier held in an atomic pointer, falling back to a
 * console notifier built on first use. RecordingNotifier takes its mutex for every box it records
 * and every copy it hands out, so threads can record while a test reads.
 */
#include "platform/notifier.h"

#include <atomic>
#include <cstring>
#include <iostream>

namespace lexaro {
namespace {

ConsoleNotifier& DefaultNotifier() {
    static ConsoleNotifier console;
    return console;
}

// Read and swapped without a lock; null selects the console notifier.
std::atomic<Notifier*> installed{nullptr};

}  // namespace

void ConsoleNotifier::ShowMessage(const std::string& caption, const std::string& text) {
    std::cerr << caption << ": " << text << std::endl;
}

void RecordingNotifier::ShowMessage(const std::string& caption, const std::string& text) {
    std::lock_guard lock(mutex_);
    messages_.push_back({caption, text});
}

std::vector<RecordingNotifier::Message> RecordingNotifier::Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

Notifier& CurrentNotifier() {
    Notifier* n = installed.load();
    return n ? *n : DefaultNotifier();
}

Notifier* InstallNotifier(Notifier* notifier) {
    return installed.exchange(notifier);
}

std::string SystemErrorText(int error_number) {
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in buffer.
    const char* text = strerror_r(error_number, buffer, sizeof buffer);
    // A null text from strerror_r falls back to the bare number.
    return text ? std::string(text) : std::to_string(error_number);
}

}  // namespace lexaro
