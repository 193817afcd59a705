#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "output/relay_board.h"
#include "ui/MainForm.h"

namespace lexaro::test {

// A USB relay board that only records what is done to it, in order.
class RecordingBoard final : public RelayBoard {
  public:
    struct Log {
        std::mutex mutex;
        std::vector<std::string> calls;
        void Add(std::string call) {
            std::lock_guard lock(mutex);
            calls.push_back(std::move(call));
        }
        std::vector<std::string> Calls() {
            std::lock_guard lock(mutex);
            return calls;
        }
        // Every write fails (recorded all the same) with the board's error box.
        std::atomic<bool> fail_writes{false};
        // Every write throws, as a handler may fail (memory running out, say).
        std::atomic<bool> throw_on_write{false};
    };
    explicit RecordingBoard(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    std::optional<BoardLocation> SearchBoard() override { return BoardLocation{"recording", 9}; }
    std::optional<ErrorBox> ConnectBoard(const std::optional<BoardLocation>& found) override {
        log_->Add("connect");
        connected_ = found.has_value();
        return std::nullopt;
    }
    void CloseBoard() override {
        log_->Add("close");
        connected_ = false;
    }
    bool Connected() const override { return connected_; }
    bool ProbeBoard() override { return connected_; }
    void DropHandle() override { connected_ = false; }
    std::optional<ErrorBox> WriteRelays(std::uint8_t relay_byte) override {
        log_->Add("write " + std::to_string(relay_byte));
        if (log_->throw_on_write.load()) throw std::runtime_error("the board caught fire");
        if (log_->fail_writes.load()) return ErrorBox{"Error WriteFile()", "Input/output error"};
        return std::nullopt;
    }

  private:
    std::shared_ptr<Log> log_;
    bool connected_ = false;
};

// A window on fakes: settings in a folder of their own, AppDir there too, the recording board,
// no port-access library to be found, boxes, file dialogs and opened documents recorded.
struct FormFixture {
    struct Box {
        QString caption;
        QString text;
    };

    QTemporaryDir folder;
    std::shared_ptr<RecordingBoard::Log> board_log = std::make_shared<RecordingBoard::Log>();
    std::vector<Box> boxes;
    // Answers of the file dialogs, taken from the front; none = cancelled.
    std::vector<std::optional<QString>> dialog_answers;
    // KeyboardOff as each dialog saw it.
    std::vector<bool> keyboard_off_in_dialog;
    std::vector<QString> opened_documents;
    QStringList openable_documents;  // what the desktop can open (file names); empty: all
    // The window's questions as asked, and the answers, taken from the front; none left: Cancel.
    QStringList questions;
    std::vector<QMessageBox::StandardButton> answers;
    TMainForm* form = nullptr;

    FormFixture() { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Settings()); }

    QString Settings() const { return folder.filePath("config"); }
    QString AppDir() const { return folder.path() + "/"; }
    QString File(const QString& name) const { return folder.filePath(name); }
    // Where the window keeps unsaved edits when nobody can be asked.
    QString UnsavedFile() const { return folder.filePath("state/lexaro/unsaved.lxp"); }
    void WriteFile(const QString& name, const QByteArray& bytes) const;
    // The saved settings as text lines "key=value", written before the window is created.
    void WriteSettings(const QByteArray& main_form_group_lines) const;
    QByteArray SettingsText() const;

    MainFormServices Services(QStringList arguments = {});
};

}  // namespace lexaro::test
