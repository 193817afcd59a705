// lexaro: the window.

#include <QApplication>
#include <QMetaObject>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "app/version_notice.h"
#include "platform/standard_descriptors.h"
#include "ui/EngineSeams.h"
#include "ui/MainForm.h"
#include "ui/RealtimeKit.h"
#include "ui/StopRequest.h"

namespace {

constexpr char kUsage[] =
    "Usage: lexaro [FILE [-s]]\n"
    "The window of Lexaro, a relay time switch: shows the eight relays and opens, runs and\n"
    "saves time programs. FILE (a .lxp project) is loaded at start-up if it exists.\n"
    "\n"
    "Options:\n"
    "  -s             given after FILE: start the program at once, and close the window\n"
    "                 3 to 4 seconds after the run has ended\n"
    "  -h, --help     show this help and exit\n"
    "  -v, --version  show the version and exit\n"
    "\n"
    "Qt's own options (such as -platform) are taken out first; further arguments are\n"
    "ignored. lexaro-cli runs programs without a window. See lexaro(1).\n";

// --help and --version anywhere before "--" answer on standard output and end with status 0,
// as Qt's QCommandLineParser does, before any display is needed. -1: neither was given.
int AnswerHelpOrVersion(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") break;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version" || arg == "-v") {
            std::printf("lexaro %s\n%s", LEXARO_VERSION, kVersionNotice);
            return 0;
        }
    }
    return -1;
}

constexpr char kNoDisplayLine[] =
    "lexaro: no display to open the window on; lexaro-cli runs programs without one\n";

bool DisplayNamed() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

// While the application connects to the display, a fatal message means there is none to be
// had (a display named but not reachable): say so in one line instead of aborting.
void NoDisplayHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtFatalMsg) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        return;
    }
    std::fputs(kNoDisplayLine, stderr);
    std::_Exit(1);
}

}  // namespace

int main(int argc, char* argv[]) {
    // Before anything is opened: a closed stdout or stderr must not become the display's
    // connection, a project file or the board's node, which would take what is printed.
    if (!lexaro::OpenStandardDescriptors()) return 1;
    if (const int status = AnswerHelpOrVersion(argc, argv); status >= 0) return status;
    if (!DisplayNamed()) {
        std::fputs(kNoDisplayLine, stderr);
        return 1;
    }
    const QtMessageHandler previous = qInstallMessageHandler(NoDisplayHandler);
    QApplication app(argc, argv);
    qInstallMessageHandler(previous);
    QApplication::setApplicationName("lexaro");
    QApplication::setApplicationVersion(LEXARO_VERSION);
    // Without RLIMIT_RTPRIO the timer thread asks the desktop's RealtimeKit for real time.
    lexaro::InstallRealtimeKitForTiming();

    lexaro::MainFormServices services;
    // QApplication has taken its own options out of argv.
    for (int i = 1; i < argc; ++i) services.arguments << QString::fromLocal8Bit(argv[i]);
    // SIGTERM, SIGINT and SIGHUP close the window as Exit does, so shutdown runs, but without
    // asking anything: unsaved edits are kept in a file of their own. Watched from
    // before start-up: a signal that comes while a start-up box is open closes the window as
    // soon as it exists.
    std::unique_ptr<lexaro::TMainForm> form;
    bool close_requested = false;
    // A box open at the moment (at start-up, at shutdown, or one the timer thread waits for)
    // is closed first, so the signal is never left waiting for somebody to click.
    lexaro::StopSignalNotifier stop_signals([&](int) {
        lexaro::RequestStop();
        if (form) {
            // Once the box's loop has returned.
            QMetaObject::invokeMethod(form.get(), &lexaro::TMainForm::CloseUnattended,
                                      Qt::QueuedConnection);
        } else {
            close_requested = true;
        }
    });
    form = std::make_unique<lexaro::TMainForm>(std::move(services));
    // The window's shutdown may show a box (settings that cannot be written): it ends while the
    // stop signals are still watched, so a signal can close that box too.
    if (!close_requested) {
        form->show();
        const int status = app.exec();
        form.reset();
        return status;
    }
    form.reset();
    return 0;
}
