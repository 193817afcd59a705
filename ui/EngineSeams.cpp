/*
 * Carries work from other threads onto the UI thread's event loop. CrossThreadWake turns Signal()
 * into an eventfd write that the loop's QSocketNotifier answers. QtRelayViews gathers requests
 * from the timer thread as bits and state under a mutex, then flushes them on the UI thread at
 * most once per frame. QtNotifier queues error boxes from other threads and blocks each caller
 * until its box is closed. It also defers commands until no box is open. ScopedQtMessagePump
 * installs a pump for waits, and the hot-plug and stop-signal notifiers turn descriptor readiness
 * into handler calls.
 */
#include "ui/EngineSeams.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <csignal>
#include <cstdio>

#include "platform/event_pump.h"

namespace lexaro {
namespace {

// After each flush, the next one waits at least this long, so updates reach the window no faster
// than once per 16 ms.
constexpr int kFrameMs = 16;

}  // namespace

// ---- waking the UI thread ----

CrossThreadWake::CrossThreadWake(std::function<void()> handler) : handler_(std::move(handler)) {
    // The eventfd counter adds up every Signal, and one read returns it to zero, so many signals
    // before the loop runs give one handler call. If eventfd fails, no notifier exists and Signal
    // does nothing.
    fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd_ < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        eventfd_t count;
        eventfd_read(fd_, &count);
        handler_();
    });
}

CrossThreadWake::~CrossThreadWake() {
    // The notifier goes first, so it is never left watching a closed descriptor.
    notifier_.reset();
    if (fd_ >= 0) close(fd_);
}

void CrossThreadWake::Signal() {
    if (fd_ >= 0) eventfd_write(fd_, 1);
}

// ---- relay views ----

QtRelayViews::QtRelayViews(QObject* parent) : QObject(parent), wake_([this] { Flush(); }) {
    // This single-shot timer is started at the end of each Flush and marks the end of that frame.
    frame_.setSingleShot(true);
    frame_.setInterval(kFrameMs);
    connect(&frame_, &QTimer::timeout, this, &QtRelayViews::FrameEnded);
}

void QtRelayViews::SetTargets(Targets targets) {
    targets_ = std::move(targets);
}

void QtRelayViews::ShowRelayState(RelayWord state) {
    // Only the latest relay state is kept; states stored between two flushes are never shown.
    relay_state_.store(state);
    Request(kState);
}

void QtRelayViews::ShowPortLabel(const std::string& text) {
    {
        std::lock_guard lock(texts_mutex_);
        port_label_ = QString::fromStdString(text);
        // A new port label replaces any problem text, because Flush shows the problem label in
        // preference to the port label.
        problem_label_.clear();
        problem_remedy_.clear();
    }
    Request(kLabel);
}

void QtRelayViews::ShowPortProblem(const std::optional<PortProblem>& problem) {
    // An empty optional changes nothing; only ShowPortLabel clears a problem.
    if (!problem) return;
    {
        std::lock_guard lock(texts_mutex_);
        problem_label_ = QString::fromStdString(problem->label);
        problem_remedy_ = QString::fromStdString(problem->remedy);
    }
    Request(kLabel);
}

void QtRelayViews::ShowPortSelection(int item, const std::string& text) {
    {
        std::lock_guard lock(texts_mutex_);
        selector_item_ = item;
        selector_text_ = QString::fromStdString(text);
    }
    Request(kSelection);
}

void QtRelayViews::RepaintGrid() {
    Request(kGrid);
}

// A flush is queued only when none is queued or waiting for its frame to end; the flag is
// cleared by the UI thread once the frame is over, after which it looks for work again.
void QtRelayViews::Request(unsigned what) {
    // Example: ShowRelayState then RepaintGrid before the UI thread runs gives pending_ = kState |
    // kGrid. Only the first call finds scheduled_ false and signals, and one Flush serves both.
    pending_.fetch_or(what);
    if (!scheduled_.exchange(true)) wake_.Signal();
}

void QtRelayViews::Flush() {
    // The exchange takes and clears the bits in one step. Bits set after it wait for FrameEnded.
    const unsigned what = pending_.exchange(0);
    flush_count_.fetch_add(1);
    if ((what & kState) && targets_.show_relay_state) {
        targets_.show_relay_state(relay_state_.load());
    }
    if (what & (kLabel | kSelection)) {
        QString label, remedy, text;
        int item;
        {
            std::lock_guard lock(texts_mutex_);
            // The texts are copied under the lock and shown after it is released, so a slow target
            // never holds up the timer thread.
            label = problem_label_.isEmpty() ? port_label_ : problem_label_;
            remedy = problem_remedy_;
            item = selector_item_;
            text = selector_text_;
        }
        if ((what & kLabel) && targets_.show_port_label) targets_.show_port_label(label, remedy);
        if ((what & kSelection) && targets_.show_port_selection) {
            targets_.show_port_selection(item, text);
        }
    }
    if ((what & kGrid) && targets_.repaint_grid) targets_.repaint_grid();
    // scheduled_ stays true until the frame ends, so requests made meanwhile only add bits and do
    // not wake the thread again.
    frame_.start();
}

void QtRelayViews::FrameEnded() {
    // The flag is cleared before pending_ is checked. The exchange decides whether this thread or
    // a racing Request's wake-up does the next Flush, so it happens only once.
    scheduled_.store(false);
    if (pending_.load() != 0 && !scheduled_.exchange(true)) Flush();
}

// ---- error boxes ----

QtNotifier::QtNotifier(ShowBox show, QObject* parent)
    : QObject(parent), show_(std::move(show)), wake_([this] { ShowPending(); }) {
    // Without a given show function, each box is a modal critical message box with no parent.
    if (!show_) {
        show_ = [](const QString& caption, const QString& text) {
            QMessageBox::critical(nullptr, caption, text);
        };
    }
}

QtNotifier::~QtNotifier() {
    // Waiting callers are released under the mutex, so none is left blocked on boxes that will
    // never be shown.
    std::lock_guard lock(mutex_);
    shutting_down_ = true;
    closed_.notify_all();
}

void QtNotifier::ShowMessage(const std::string& caption, const std::string& text) {
    auto box = std::make_shared<PendingBox>();
    box->caption = QString::fromStdString(caption);
    box->text = QString::fromStdString(text);
    // On the owning thread the box is shown at once. Any other thread queues it, wakes the UI
    // thread and sleeps until the box is closed or the notifier shuts down.
    if (QThread::currentThread() == thread()) {
        show_(box->caption, box->text);
        return;
    }
    std::unique_lock lock(mutex_);
    pending_.push_back(box);
    wake_.Signal();
    closed_.wait(lock, [&] { return box->closed || shutting_down_; });
}

// Boxes are taken one at a time and the lock is released while each one shows, so other threads
// can keep queuing. A modal box's own loop can enter ShowPending again, which is why boxes_open_
// counts the boxes shown at once.
void QtNotifier::ShowPending() {
    for (;;) {
        std::shared_ptr<PendingBox> box;
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty()) return;
            box = pending_.front();
            pending_.pop_front();
        }
        ++boxes_open_;
        show_(box->caption, box->text);
        --boxes_open_;
        {
            std::lock_guard lock(mutex_);
            box->closed = true;
            closed_.notify_all();
        }
        // Deferred commands run only after the outermost box has closed.
        if (boxes_open_ == 0) RunCommandsAfterBoxes();
    }
}

void QtNotifier::RunWhenNoBoxIsOpen(std::function<void()> command) {
    if (boxes_open_ == 0) {
        command();
        return;
    }
    after_boxes_.push_back(std::move(command));
}

// Commands run in the order they were given; one queued by a running command is run in the same
// loop.
void QtNotifier::RunCommandsAfterBoxes() {
    while (!after_boxes_.empty()) {
        std::function<void()> command = std::move(after_boxes_.front());
        after_boxes_.pop_front();
        command();
    }
}

// ---- event pump ----

namespace {

// Every pumping wait is inside a command the user gave: user input stays queued until it is done.
void PumpQtEvents() {
    // Other events, such as timers, sockets and wake-ups, keep running during the wait.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

ScopedQtMessagePump::ScopedQtMessagePump() {
    // The destructor removes the pump again, so it is active only while this object lives.
    InstallEventPump(&PumpQtEvents);
}

ScopedQtMessagePump::~ScopedQtMessagePump() {
    InstallEventPump(nullptr);
}

// ---- hot-plug ----

DeviceChangeNotifier::DeviceChangeNotifier(std::function<void()> handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {
    // If the watcher cannot open, no notifier is made and the handler is never called.
    if (!watcher_.IsOpen()) {
        // The window works on without hot-plug; say why a board plugged in goes unseen.
        std::fprintf(stderr, "lexaro: boards plugged in or out go unnoticed: %s\n",
                     watcher_.Error().Text().c_str());
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(watcher_.Fd(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        // The handler runs only when ReadPending reports true.
        if (watcher_.ReadPending() && handler_) handler_();
    });
}

// ---- stop signals ----

namespace {

// The signal handler reads this atomic, so the descriptor can be set and taken back while handlers
// are installed.
std::atomic<int> signal_write_fd{-1};
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler only writes one byte holding the signal number, which the loop reads back later.
// errno is saved and restored so the interrupted code sees its own value.
extern "C" void WriteSignalByte(int signal) {
    const int saved_errno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    const int fd = signal_write_fd.load();
    if (fd >= 0) [[maybe_unused]]
        const ssize_t n = write(fd, &byte, 1);
    errno = saved_errno;
}

}  // namespace

StopSignalNotifier::StopSignalNotifier(std::function<void(int)> handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {
    int fds[2];
    // If the pipe cannot be made, no handlers are installed and the stop signals keep their
    // default action.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    read_fd_ = fds[0];
    signal_write_fd.store(fds[1]);
    struct sigaction action {};
    action.sa_handler = &WriteSignalByte;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by these signals resume instead of failing.
    action.sa_flags = SA_RESTART;
    for (const int signal : kStopSignals) sigaction(signal, &action, nullptr);
    notifier_ = std::make_unique<QSocketNotifier>(read_fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char byte;
        // The loop drains every queued byte, calling the handler once per signal, and ends when
        // the non-blocking read finds nothing.
        while (read(read_fd_, &byte, 1) == 1) {
            if (handler_) handler_(byte);
        }
    });
}

StopSignalNotifier::~StopSignalNotifier() {
    if (read_fd_ < 0) return;
    // Default actions return before the write end is withdrawn and closed, so no handler writes to
    // a closed descriptor.
    for (const int signal : kStopSignals) std::signal(signal, SIG_DFL);
    const int write_fd = signal_write_fd.exchange(-1);
    notifier_.reset();
    close(read_fd_);
    if (write_fd >= 0) close(write_fd);
}

}  // namespace lexaro
