// The window's RealtimeKit client against a fake RealtimeKit on a bus of the test's own
// (dbus-run-session's bus, standing in for the system bus): the timer thread asks for the
// real-time class only without rights of its own, gets what the service grants, and a
// real-time burst that passes RLIMIT_RTTIME's soft limit goes on in the normal class.
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/thread_tuning.h"
#include "scheduling/realtimer.h"
#include "tests/support/without_realtime_rights.h"
#include "ui/RealtimeKit.h"

namespace lexaro {

// The service's side: grants SCHED_RR (this test runs with CAP_SYS_NICE in its own thread),
// up to its maximum, or refuses.
class FakeRealtimeKit : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.RealtimeKit1")
    Q_PROPERTY(int MaxRealtimePriority READ MaxRealtimePriority)
    Q_PROPERTY(qlonglong RTTimeUSecMax READ RTTimeUSecMax)

  public:
    std::atomic<int> max_priority{20};
    std::atomic<bool> refuse{false};
    std::atomic<qulonglong> asked_thread{0};
    std::atomic<uint> asked_priority{0};
    std::atomic<int> calls{0};

    int MaxRealtimePriority() const { return max_priority; }
    qlonglong RTTimeUSecMax() const { return 200000; }

  public slots:
    void MakeThreadRealtime(qulonglong thread, uint priority) {
        ++calls;
        asked_thread = thread;
        asked_priority = priority;
        // As the service does: the caller must have limited its real-time run time.
        rlimit rttime{};
        prlimit(getpid(), RLIMIT_RTTIME, nullptr, &rttime);
        sched_param param{};
        param.sched_priority = static_cast<int>(priority);
        if (refuse || rttime.rlim_max > 200000 ||
            sched_setscheduler(static_cast<pid_t>(thread), SCHED_RR | SCHED_RESET_ON_FORK,
                               &param) != 0)
            sendErrorReply(QDBusError::AccessDenied, "refused");
    }
};

using WithoutRights = WithoutRealtimeRights;

class RealtimeKitTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        if (!QDBusConnection::systemBus().isConnected())
            QSKIP("no bus to stand in for the system bus (run under dbus-run-session)");
        if (!ReadTimingRights().cap_sys_nice)
            QSKIP("the fake service needs CAP_SYS_NICE to grant the real-time class");
        // The service on a connection and a thread of its own: it answers while the test's
        // thread waits for a trial thread.
        kit_.moveToThread(&service_thread_);
        service_thread_.start();
        QMetaObject::invokeMethod(
            &kit_,
            [this] {
                QDBusConnection bus = QDBusConnection::connectToBus(
                    QString::fromLocal8Bit(std::getenv("DBUS_SYSTEM_BUS_ADDRESS")), "fake-kit");
                bus.registerObject(
                    "/org/freedesktop/RealtimeKit1", &kit_,
                    QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
                bus.registerService("org.freedesktop.RealtimeKit1");
            },
            Qt::BlockingQueuedConnection);
        InstallRealtimeKitForTiming();
    }

    void cleanupTestCase() {
        InstallRealtimeKitRequest(nullptr);
        service_thread_.quit();
        service_thread_.wait();
    }

    void init() {
        kit_.max_priority = 20;
        kit_.refuse = false;
        kit_.calls = 0;
    }

    // The timer thread itself asks, and times in the class granted; RLIMIT_RTTIME is set first.
    void timerThreadGetsTheGrant() {
        const WithoutRights without;
        TRealTimer timer;
        std::atomic<int> policy{-1};
        std::atomic<pid_t> thread{0};
        std::atomic<bool> fired{false};
        timer.SetOnTimer([&](TRealTimer& sender) {
            policy = sched_getscheduler(0);
            thread = static_cast<pid_t>(syscall(SYS_gettid));
            fired = true;
            sender.SetEnabled(false);
        });
        timer.SetInterval(0.002);
        timer.SetEnabled(true);
        QTRY_VERIFY_WITH_TIMEOUT(fired, 5000);
        QCOMPARE(policy.load(), SCHED_RR | SCHED_RESET_ON_FORK);
        QCOMPARE(kit_.asked_thread.load(), static_cast<qulonglong>(thread.load()));
        QCOMPARE(kit_.asked_priority.load(), uint(kTimingRealtimePriority));
        rlimit rttime{};
        getrlimit(RLIMIT_RTTIME, &rttime);
        QCOMPARE(rttime.rlim_max, rlim_t(200000));
        QCOMPARE(rttime.rlim_cur, rlim_t(100000));
    }

    void answersAreSaid() {
        const WithoutRights without;
        QCOMPARE(QString::fromStdString(TimingText(TryTimingClass())),
                 QString("real-time priority 10"));
        kit_.max_priority = 4;
        QCOMPARE(QString::fromStdString(TimingText(TryTimingClass())),
                 QString("real-time priority 4"));
        QCOMPARE(kit_.asked_priority.load(), 4u);
        kit_.refuse = true;
        QCOMPARE(QString::fromStdString(TimingText(TryTimingClass())),
                 QString("normal priority (no RLIMIT_RTPRIO, RealtimeKit refused; see "
                         "docs/unattended.md)"));
    }

    void notAskedWithRightsOfItsOwn() {
        const TimingClass timing = TryTimingClass();
        QVERIFY(timing.real_time);
        QCOMPARE(kit_.calls.load(), 0);
    }

    // A real-time thread that runs without sleeping to the soft limit (half of RealtimeKit's
    // 200 ms) is moved to the normal class, and the process lives on.
    void aLongBurstEndsInTheNormalClass() {
        const WithoutRights without;
        std::atomic<int> policy_after{-1};
        std::thread burst([&] {
            const TimingClass timing = EnterTimingPriority();
            if (!timing.real_time) return;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while ((sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) != SCHED_OTHER &&
                   std::chrono::steady_clock::now() < end) {
            }
            policy_after = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
            LeaveTimingPriority();
        });
        burst.join();
        QCOMPARE(policy_after.load(), SCHED_OTHER);
    }

  private:
    QThread service_thread_;
    FakeRealtimeKit kit_;
};

}  // namespace lexaro

int main(int argc, char** argv) {
    // dbus-run-session's bus stands in for the system bus.
    if (const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        setenv("DBUS_SYSTEM_BUS_ADDRESS", session, 1);
    QCoreApplication app(argc, argv);
    lexaro::RealtimeKitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "realtime_kit_test.moc"
