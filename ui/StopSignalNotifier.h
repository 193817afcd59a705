#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace lexaro {

// SIGTERM, SIGINT and SIGHUP as a call of the handler on the event loop. The signal handler
// only writes a byte to a pipe (async-signal-safe); the read end is watched by the loop. One
// per process.
class StopSignalNotifier final : public QObject {
  public:
    StopSignalNotifier(std::function<void(int signal)> handler, QObject* parent = nullptr);
    ~StopSignalNotifier() override;
    bool Ok() const { return read_fd_ >= 0; }

  private:
    int read_fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void(int)> handler_;
};

}  // namespace lexaro
