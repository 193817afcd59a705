#include "ui/ScopedQtMessagePump.h"

#include <QCoreApplication>

#include "platform/event_pump.h"

namespace lexaro {

namespace {

// Every pumping wait is inside a command the user gave: user input stays queued until it is done.
void PumpQtEvents() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

ScopedQtMessagePump::ScopedQtMessagePump() {
    InstallEventPump(&PumpQtEvents);
}

ScopedQtMessagePump::~ScopedQtMessagePump() {
    InstallEventPump(nullptr);
}

}  // namespace lexaro
