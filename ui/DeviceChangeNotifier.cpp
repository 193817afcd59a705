#include "ui/DeviceChangeNotifier.h"

#include <cstdio>

namespace lexaro {

DeviceChangeNotifier::DeviceChangeNotifier(std::function<void()> handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {
    if (!watcher_.IsOpen()) {
        // The window works on without hot-plug; say why a board plugged in goes unseen.
        std::fprintf(stderr, "lexaro: boards plugged in or out go unnoticed: %s\n",
                     watcher_.Error().Text().c_str());
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(watcher_.Fd(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        if (watcher_.ReadPending() && handler_) handler_();
    });
}

}  // namespace lexaro
