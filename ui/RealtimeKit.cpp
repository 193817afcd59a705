#include "ui/RealtimeKit.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>
#include <algorithm>

#include "platform/thread_tuning.h"

namespace lexaro {
namespace {

const QString kService = "org.freedesktop.RealtimeKit1";
const QString kPath = "/org/freedesktop/RealtimeKit1";
const QString kInterface = "org.freedesktop.RealtimeKit1";
// RealtimeKit answers at once; a bus that does not is not waited for long (the run waits).
constexpr int kCallTimeoutMs = 500;

// A property of RealtimeKit's object; an invalid QVariant when it cannot be read.
QVariant Property(QDBusConnection& bus, const QString& name) {
    QDBusMessage get =
        QDBusMessage::createMethodCall(kService, kPath, "org.freedesktop.DBus.Properties", "Get");
    get << kInterface << name;
    const QDBusMessage reply = bus.call(get, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

// On the thread entering timing; returns the priority granted, 0 when refused.
int MakeThreadRealtime(pid_t thread_id, int priority) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return 0;
    // RealtimeKit gives at most its maximum priority, and only to a process whose RLIMIT_RTTIME
    // is at most its RTTimeUSecMax.
    const QVariant max_priority = Property(bus, "MaxRealtimePriority");
    const QVariant max_rttime = Property(bus, "RTTimeUSecMax");
    if (!max_priority.isValid() || !max_rttime.isValid()) return 0;
    priority = std::min(priority, max_priority.toInt());
    if (priority < 1 || !LimitRealtimeRunTime(max_rttime.toULongLong())) return 0;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, "MakeThreadRealtime");
    call << static_cast<qulonglong>(thread_id) << static_cast<uint>(priority);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage ? priority : 0;
}

}  // namespace

void InstallRealtimeKitForTiming() {
    // Connected here, on the UI thread; the timer thread only uses the connection.
    if (!QDBusConnection::systemBus().isConnected()) return;
    InstallRealtimeKitRequest(MakeThreadRealtime);
}

}  // namespace lexaro
