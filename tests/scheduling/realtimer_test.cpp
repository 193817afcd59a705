/*
 * Tests TRealTimer: a timer is enabled, given a fire time or an interval, and runs its handler on
 * its own thread. Most tests poll in real time through Eventually and use generous bounds. The
 * tests near the end pass a TimerPlatform into the timer: RecordingPlatform logs each arming and
 * wait on a virtual clock that jumps straight to the due instant, and VirtualTimerPlatform records
 * sleeps. This lets exact time-outs and sleep pieces be checked without real waiting. The
 * SleepModeTimer fixture turns sleep mode on before it builds its timer and turns it off again
 * when it is torn down.
 */
#include "scheduling/realtimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/notifier.h"
#include "tests/support/virtual_time.h"

namespace lexaro {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Measured with the steady clock, so changes to the wall clock do not affect the result.
double MsSince(SteadyClock::time_point t) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - t).count();
}

// Waits (in real time) until pred holds or the limit passes.
template <class Pred>
bool Eventually(Pred pred, std::chrono::milliseconds limit = 5000ms) {
    // The predicate is checked before every 1 ms sleep, so a condition that already holds returns
    // true at once. The function returns false only once the limit has passed.
    const auto end = SteadyClock::now() + limit;
    while (!pred()) {
        if (SteadyClock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// An instant of the system's elapsed time s seconds from now.
Nanoseconds InSeconds(double s) {
    // Uses the same Elapsed scale as the fire times and the handler timestamps in these tests, so
    // they can be compared directly.
    return SystemLocalClock().Elapsed() + NanosecondsFromSeconds(s);
}

TEST(RealTimer, AFireTimeInThePastFiresAtOnce) {
    TRealTimer timer;
    std::atomic<int> fired{0};
    // The handler disables its own timer, and the test then expects Suspended to be true.
    timer.SetOnTimer([&](TRealTimer& t) {
        ++fired;
        t.SetEnabled(false);  // from the handler: returns at once
    });
    timer.SetEnabled(true);
    timer.SetFireTime(InSeconds(-60));
    EXPECT_TRUE(Eventually([&] { return fired == 1 && !timer.Active(); }));
    EXPECT_TRUE(timer.Suspended());
}

TEST(RealTimer, FiresOnItsOwnThreadAtTheFireTimeAndNotBefore) {
    TRealTimer timer;
    std::atomic<bool> on_timer_thread{false};
    // -1e9 is a sentinel meaning the handler has not run yet. Any real lateness replaces it, and
    // the wait below watches for that change.
    std::atomic<double> lateness_ms{-1e9};
    const Nanoseconds due = InSeconds(0.05);
    timer.SetOnTimer([&](TRealTimer& t) {
        lateness_ms = SecondsFromNanoseconds(SystemLocalClock().Elapsed() - due) * 1e3;
        on_timer_thread = t.OnTimerThread();
        t.SetFireTime(due + kNanosecondsPerDay);  // tomorrow: the timer goes on waiting
    });
    timer.SetEnabled(true);
    timer.SetFireTime(due);
    ASSERT_TRUE(Eventually([&] { return lateness_ms > -1e9; }));
    EXPECT_TRUE(on_timer_thread);
    EXPECT_GE(lateness_ms, 0.0);
    EXPECT_LT(lateness_ms, 500.0);  // generous: a loaded machine, sanitizers
}

TEST(RealTimer, StoppingDuringALongWaitReturnsPromptlyWithoutAnEvent) {
    TRealTimer timer;
    std::atomic<int> fired{0};
    timer.SetOnTimer([&](TRealTimer&) { ++fired; });
    timer.SetEnabled(true);
    timer.SetFireTime(InSeconds(3600));
    // Waiting is awaited first, so the stop interrupts a wait that has really begun rather than
    // racing the thread's startup.
    ASSERT_TRUE(Eventually([&] { return timer.Waiting(); }));
    const auto start = SteadyClock::now();
    timer.SetEnabled(false);
    EXPECT_LT(MsSince(start), 1000);
    EXPECT_FALSE(timer.Active());  // idle once the call has returned
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(fired, 0);
}

TEST(RealTimer, AFireTimeBeyondEveryIntegerIsWaitedForWithoutOverflow) {
    TRealTimer timer;
    std::atomic<int> fired{0};
    timer.SetOnTimer([&](TRealTimer&) { ++fired; });
    timer.SetEnabled(true);
    timer.SetFireTime(kFarAway);  // a start as a file may hold it
    ASSERT_TRUE(Eventually([&] { return timer.Waiting(); }));
    timer.SetEnabled(false);
    EXPECT_EQ(fired, 0);
}

// Sleep mode has no waitable timer to end a wait early: stopping or clearing returns at once, and
// the sleeping thread notices within its current second. A wait cut short that way raises nothing,
// even when the timer is started again before the thread gets to it.
class SleepModeTimer : public ::testing::Test {
  protected:
    // The timer is built after ForceSleepMode(true), so it starts in sleep mode. The destructor
    // body runs before members are destroyed, so timer_ is torn down after sleep mode has been
    // switched off again.
    SleepModeTimer() {
        ForceSleepMode(true);
        timer_ = std::make_unique<TRealTimer>();
    }
    ~SleepModeTimer() override { ForceSleepMode(false); }

    // Starts the timer for a fire time seconds ahead and waits until it sleeps.
    void StartSleeping(double seconds) {
        ASSERT_TRUE(timer_->SleepMode());
        timer_->SetOnTimer([this](TRealTimer&) { ++fired_; });
        timer_->SetEnabled(true);
        timer_->SetFireTime(InSeconds(seconds));
        ASSERT_TRUE(Eventually([&] { return timer_->Active(); }));
        // The extra 50 ms lets the timer thread get inside its one-second sleep before the test
        // acts.
        std::this_thread::sleep_for(50ms);
    }

    std::atomic<int> fired_{0};
    std::unique_ptr<TRealTimer> timer_;
};

TEST_F(SleepModeTimer, ClearingTheFireTimeReturnsAtOnceAndNothingFires) {
    StartSleeping(20);
    const auto start = SteadyClock::now();
    timer_->ClearFireTime();
    EXPECT_LT(MsSince(start), 500);
    // A 3 s limit leaves room for the sleeping thread to notice the cleared fire time at the end
    // of its current second.
    EXPECT_TRUE(Eventually([&] { return !timer_->Active(); }, 3000ms)) << "noticed within a second";
    EXPECT_EQ(fired_, 0);
}

TEST_F(SleepModeTimer, AStopFollowedByAStartDoesNotFireAtTheOldTime) {
    // The old fire time of 1.5 s passes during the 2.5 s sleep below. Any firing would therefore
    // come from the stale wait and not from the restart set an hour ahead.
    StartSleeping(1.5);
    const auto start = SteadyClock::now();
    timer_->SetEnabled(false);
    EXPECT_LT(MsSince(start), 500);
    timer_->SetEnabled(true);
    timer_->SetFireTime(InSeconds(3600));
    std::this_thread::sleep_for(2500ms);  // past the old fire time
    EXPECT_EQ(fired_, 0);
}

// Enabled, but with neither a fire time nor an interval set.
TEST(RealTimer, EnabledWithNothingToTimeStaysIdle) {
    TRealTimer timer;
    std::atomic<int> fired{0};
    timer.SetOnTimer([&](TRealTimer&) { ++fired; });
    timer.SetEnabled(true);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(fired, 0);
    EXPECT_FALSE(timer.Active());
}

TEST(RealTimer, IntervalModeFiresRepeatedlyUntilCleared) {
    TRealTimer timer;
    std::atomic<int> fired{0};
    timer.SetOnTimer([&](TRealTimer&) { ++fired; });
    timer.SetEnabled(true);
    // An interval of 5 ms. SetInterval(0) below clears it, and the test then expects the timer to
    // go idle.
    timer.SetInterval(0.005);
    ASSERT_TRUE(Eventually([&] { return fired >= 3; }));
    timer.SetInterval(0);
    const int after_clear = fired;
    std::this_thread::sleep_for(30ms);
    EXPECT_LE(fired, after_clear + 1);  // at most the cycle under way
    EXPECT_FALSE(timer.Active());
}

TEST(RealTimer, AFailingHandlerEndsTheEventsButNotTheProcess) {
    TRealTimer timer;
    std::atomic<int> fired{0};
    timer.SetOnTimer([&](TRealTimer&) {
        ++fired;
        throw std::runtime_error("handler failed");
    });
    timer.SetEnabled(true);
    // The handler throws on its first event. The test expects no further events, even after a past
    // fire time is set at the next step.
    timer.SetInterval(0.001);
    ASSERT_TRUE(Eventually([&] { return fired == 1 && !timer.Active(); }));
    timer.SetFireTime(InSeconds(-1));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(fired, 1);
}

TEST(RealTimer, DestroyingAnIdleOrUnstartedTimerRaisesNothing) {
    std::atomic<int> fired{0};
    { TRealTimer never_started; }
    {
        TRealTimer idle;
        idle.SetOnTimer([&](TRealTimer&) { ++fired; });
        idle.SetFireTime(InSeconds(-1));  // not enabled
    }
    EXPECT_EQ(fired, 0);
}

TEST(RealTimer, SettingTheSameFireTimeWakesNothing) {
    TRealTimer timer;
    std::atomic<int> fired{0};
    // The identical value is passed twice. The test expects the second call to leave the wait
    // running without an event.
    const Nanoseconds far = InSeconds(3600);
    timer.SetOnTimer([&](TRealTimer&) { ++fired; });
    timer.SetEnabled(true);
    timer.SetFireTime(far);
    ASSERT_TRUE(Eventually([&] { return timer.Waiting(); }));
    timer.SetFireTime(far);
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(timer.Waiting());
    EXPECT_EQ(fired, 0);
}

// A platform whose waitable timer records how it is used, on virtual time.
class RecordingPlatform final : public TimerPlatform {
  public:
    struct Use {
        Nanoseconds due;
        std::uint64_t timeout_ms;
    };
    // The virtual clock starts at kStart, so Later() and the due instants are measured on that
    // clock.
    explicit RecordingPlatform(bool arming_fails) : clock_(kStart), arming_fails_(arming_fails) {}
    static constexpr DateTime kStart = 45444.0;
    const LocalClock& Clock() const override { return clock_; }
    VirtualClock& Virtual() { return clock_; }
    std::unique_ptr<WaitableTimer> CreateWaitableTimer() override {
        return std::make_unique<Timer>(*this);
    }
    void Sleep(std::uint64_t) override {}
    std::vector<Use> Uses() {
        std::lock_guard lock(mutex_);
        return uses_;
    }

  private:
    class Timer final : public WaitableTimer {
      public:
        explicit Timer(RecordingPlatform& p) : p_(p) {}
        // A due of 0 means a stop and is not recorded. Otherwise the due instant is kept for Wait.
        // When arming_fails_ is set, errno is set to EBADF and the call returns false, which test
        // 486 expects to see reported in an error box.
        bool ArmAt(Nanoseconds due) override {
            if (due == 0) return true;  // a stop
            last_due_ = due;
            if (p_.arming_fails_) errno = EBADF;
            return !p_.arming_fails_;
        }
        // Records the kept due instant and the time-out under the platform mutex, then moves the
        // virtual clock to that instant. The timer therefore finds its fire time reached with no
        // real delay.
        WaitEnd Wait(std::uint64_t timeout_ms) override {
            std::lock_guard lock(p_.mutex_);
            p_.uses_.push_back({last_due_, timeout_ms});
            p_.clock_.AdvanceElapsedTo(last_due_);
            return WaitEnd::kExpired;
        }

      private:
        RecordingPlatform& p_;
        Nanoseconds last_due_ = 0;
    };

    VirtualClock clock_;
    bool arming_fails_;
    // Guards uses_, which Wait fills on the timer thread while Uses reads it from the test thread.
    std::mutex mutex_;
    std::vector<Use> uses_;
};

// Arms a timer on the platform for fire_time and returns the platform's elapsed time at its
// one event.
Nanoseconds FireOnce(TimerPlatform& platform, Nanoseconds fire_time) {
    std::atomic<int> fired{0};
    // Held as int64 in an atomic, so the handler writes it on the timer thread and the test thread
    // reads it safely after fired reaches 1.
    std::atomic<std::int64_t> fired_at{0};
    TRealTimer timer(platform);
    timer.SetOnTimer([&](TRealTimer& t) {
        fired_at = static_cast<std::int64_t>(platform.Clock().Elapsed());
        ++fired;
        // Disabling from inside the handler keeps it to exactly one event.
        t.SetEnabled(false);
    });
    timer.SetEnabled(true);
    timer.SetFireTime(fire_time);
    EXPECT_TRUE(Eventually([&] { return fired == 1; }));
    return fired_at.load();
}

Nanoseconds Later(const TimerPlatform& platform, double seconds) {
    return platform.Clock().Elapsed() + NanosecondsFromSeconds(seconds);
}

TEST(RealTimer, ADelayOfTwoSecondsArmsForItsInstantWithA2200MsTimeOut) {
    RecordingPlatform platform(false);
    const Nanoseconds due = Later(platform, 2);
    EXPECT_EQ(FireOnce(platform, due), due);
    const auto uses = platform.Uses();
    ASSERT_EQ(uses.size(), 1u);
    EXPECT_TRUE(uses[0].due == due);
    // For a 2 s delay the expected time-out is 2200 ms, which is 200 ms beyond the delay.
    EXPECT_EQ(uses[0].timeout_ms, 2200u);
}

TEST(RealTimer, AFailedArmingShowsTheErrorBoxAndShortensTheTimeOut) {
    RecordingNotifier notifier;
    Notifier* previous = InstallNotifier(&notifier);
    RecordingPlatform platform(true);
    FireOnce(platform, Later(platform, 2));
    // The previous notifier is restored before the assertions, so a failing ASSERT cannot leave
    // the local notifier installed.
    InstallNotifier(previous);
    const auto uses = platform.Uses();
    ASSERT_EQ(uses.size(), 1u);
    // After a failed arming the expected time-out is 220 ms, a tenth of the 2200 ms used when
    // arming succeeds.
    EXPECT_EQ(uses[0].timeout_ms, 220u);
    const auto boxes = notifier.Messages();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "error");
    EXPECT_EQ(boxes[0].text, SystemErrorText(EBADF));
}

TEST(RealTimer, SleepModeSleepsInWholeSecondsThenTheRest) {
    VirtualTimerPlatform platform(45444.0, /*sleep_mode=*/true);
    EXPECT_TRUE(TRealTimer(platform).SleepMode());
    FireOnce(platform, Later(platform, 3.4));
    // Worked example: a 3.4 s delay is split into three 1000 ms sleeps plus a final 400 ms sleep.
    EXPECT_EQ(platform.Sleeps(), (std::vector<std::uint64_t>{1000, 1000, 1000, 400}));
}

TEST(RealTimer, AWaitBeyondTenYearsGoesInPiecesAndNeverFiresEarly) {
    VirtualTimerPlatform platform(45444.0);
    const Nanoseconds due = Later(platform, 40 * 365.25 * 86400);  // forty years on
    // The event must land exactly on the due instant even though the forty-year wait is made in
    // pieces.
    EXPECT_EQ(FireOnce(platform, due), due);
}

}  // namespace
}  // namespace lexaro
