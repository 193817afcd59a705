#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "scheduling/tTProg.h"
#include "tests/support/virtual_time.h"

namespace lexaro::testing {

// 1 June 2024, 07:00 local.
inline constexpr DateTime kSevenAm = 45444 + 7.0 / 24;

// A program on virtual time that records every firing: the seconds since the clock's start
// (to the millisecond), the row and the relay state after applying the pattern.
class VirtualRun {
  public:
    struct Firing {
        double seconds;
        int row;
        bool operator==(const Firing&) const = default;
    };

    explicit VirtualRun(DateTime start = kSevenAm, bool sleep_mode = false)
        : platform(start, sleep_mode), start_(platform.Clock().Elapsed()), program(platform) {
        program.SetOnStep([this](PatternWord pattern) {
            std::lock_guard lock(mutex_);
            const double seconds = SecondsFromNanoseconds(platform.Clock().Elapsed() - start_);
            firings_.push_back({std::round(seconds * 1000) / 1000, program.CurrentIndex()});
            local_times_.push_back(platform.Clock().Now());
            state_ = ApplyPattern(state_, pattern);
            if (on_firing_) on_firing_(firings_.size());
            if (stop_after_ && firings_.size() >= stop_after_) program.StopRun();
            changed_.notify_all();
        });
        program.SetOnFinished([this](TlxProgram&) {
            std::lock_guard lock(mutex_);
            finished_ = true;
            changed_.notify_all();
        });
    }

    ProgramEntry& Add(StartValue start, double interval = 0, int iterations = 0,
                      PatternWord pattern = PatternKeepAll) {
        ProgramEntry& e = program.Append();
        e.Start = start;
        e.Interval = interval;
        e.Iterations = iterations;
        e.Pattern = pattern;
        return e;
    }

    // Starts the run and waits until it has finished or stop_after firings were made.
    void Run(size_t stop_after = 0) {
        stop_after_ = stop_after;
        program.StartRun();
        std::unique_lock lock(mutex_);
        const bool done = changed_.wait_for(lock, std::chrono::seconds(20), [&] {
            return finished_ || (stop_after_ && firings_.size() >= stop_after_);
        });
        lock.unlock();
        EXPECT_TRUE(done) << "the run neither finished nor fired " << stop_after << " times";
        program.StopRun();
    }

    // Called on the timer thread with the number of firings so far.
    void OnFiring(std::function<void(size_t)> f) { on_firing_ = std::move(f); }

    std::vector<Firing> Firings() const {
        std::lock_guard lock(mutex_);
        return firings_;
    }
    std::vector<int> Rows() const {
        std::vector<int> rows;
        for (const auto& f : Firings()) rows.push_back(f.row);
        return rows;
    }
    std::vector<double> Seconds() const {
        std::vector<double> s;
        for (const auto& f : Firings()) s.push_back(f.seconds);
        return s;
    }
    // The local date-time of every firing.
    std::vector<DateTime> LocalTimes() const {
        std::lock_guard lock(mutex_);
        return local_times_;
    }
    bool Finished() const {
        std::lock_guard lock(mutex_);
        return finished_;
    }
    RelayWord State() const {
        std::lock_guard lock(mutex_);
        return state_;
    }

  public:
    VirtualTimerPlatform platform;

  private:
    Nanoseconds start_;  // elapsed time at the clock's start
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Firing> firings_;
    std::vector<DateTime> local_times_;
    RelayWord state_ = 0;
    bool finished_ = false;
    size_t stop_after_ = 0;
    std::function<void(size_t)> on_firing_;

  public:
    TlxProgram program;
};

inline double Hours(double h) {
    return h * 3600;
}

}  // namespace lexaro::testing
