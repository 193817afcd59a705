#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>
#include <string>

#include "platform/uevent_watcher.h"

namespace lexaro {

// The uevent watcher on the event loop: every hidraw add or remove calls the handler (the
// window's device-change handler).
class DeviceChangeNotifier final : public QObject {
  public:
    DeviceChangeNotifier(std::function<void()> handler, QObject* parent = nullptr);
    bool Watching() const { return watcher_.IsOpen(); }
    // Why hot-plug goes unnoticed when not watching.
    std::string Error() const { return watcher_.Error().Text(); }

  private:
    UeventWatcher watcher_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> handler_;
};

}  // namespace lexaro
