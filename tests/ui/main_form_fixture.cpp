/*
 * Implements the fixture's file helpers and builds a MainFormServices whose callbacks record into
 * the fixture instead of reaching the desktop. Boxes, questions, opened documents and KeyboardOff
 * readings are appended to the fixture's lists. Dialog and question answers are taken from the
 * front of their queues at call time.
 */
#include "tests/ui/main_form_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace lexaro::test {

void FormFixture::WriteFile(const QString& name, const QByteArray& bytes) const {
    QFile file(File(name));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

void FormFixture::WriteSettings(const QByteArray& main_form_group_lines) const {
    // QFile does not create missing folders, so without this the open below fails and nothing is
    // written.
    QDir().mkpath(Settings() + "/ZENBOR");
    QFile file(Settings() + "/ZENBOR/LEXARO.conf");
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // The given lines land under the [MainForm] group: "Port=0\n" becomes that group's Port key.
    file.write("[MainForm]\n" + main_form_group_lines);
}

QByteArray FormFixture::SettingsText() const {
    QFile file(Settings() + "/ZENBOR/LEXARO.conf");
    // A missing settings file yields an empty array, not an error.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

MainFormServices FormFixture::Services(QStringList arguments) {
    MainFormServices services;
    services.arguments = std::move(arguments);
    services.app_dir = AppDir();
    // The lambda keeps this pointer, so its boards log here even if board_log is later replaced.
    auto log = board_log;
    services.make_board = [log] { return std::make_unique<RecordingBoard>(log); };
    // A folder that does not exist, with no other place searched, so the port-access library is
    // never found.
    services.library_search =
        LibrarySearch{.app_folder = folder.filePath("no-such-folder").toStdString(),
                      .installed_folder = {},
                      .system_path = false};
    services.show_box = [this](const QString& caption, const QString& text) {
        boxes.push_back({caption, text});
    };
    services.ask_file_name = [this](MainFormServices::FileDialog) -> std::optional<QString> {
        // Before a form is attached, false is recorded.
        keyboard_off_in_dialog.push_back(form && form->KeyboardOff());
        if (dialog_answers.empty()) return std::nullopt;
        const std::optional<QString> answer = dialog_answers.front();
        dialog_answers.erase(dialog_answers.begin());
        return answer;
    };
    services.open_document = [this](const QString& path) {
        const QString name = QFileInfo(path).fileName();
        // An empty list accepts every name; otherwise unlisted names return false without being
        // recorded.
        if (!openable_documents.isEmpty() && !openable_documents.contains(name)) return false;
        opened_documents.push_back(name);
        return true;
    };
    services.ask = [this](const QString& text, QMessageBox::StandardButtons) {
        questions << text;
        if (answers.empty()) return QMessageBox::Cancel;
        const QMessageBox::StandardButton answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    };
    services.unsaved_file = UnsavedFile();
    services.watch_devices = false;
    return services;
}

}  // namespace lexaro::test
