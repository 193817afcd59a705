#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace lexaro {

// The event loop of the user-interface thread, turned while that thread waits for the timer
// thread.
//
// A firing's handlers run on the timer thread and may wait for the user-interface thread (an
// error box is shown there, and the timer thread waits until it is closed). So when the
// user-interface thread waits for a handler to finish (a Delete of the entry being applied, a
// Clear, the timer's destruction), it keeps its event loop turning, or the two would wait for
// each other. Waits for a lock never pump: no lock is held while waiting for the user interface.
//
// One rule for which thread pumps: the thread that installs the pump is the pump thread, and only
// it ever pumps. Waits on any other thread, or with no pump installed (lexaro-cli), just wait.
//
// Every such wait is part of a command the user gave (Delete, Open, Exit), so the pump must not
// deliver user input: no keys, no clicks, only posted and timer events and repaints (in Qt,
// processEvents with ExcludeUserInputEvents). Input that arrives meanwhile stays queued and is
// handled, in order, after the command. A box shown from the pump runs its own modal loop.
using EventPump = void (*)();

// Installs pump on the calling thread, which becomes the pump thread; none removes it.
void InstallEventPump(EventPump pump);
// True on the pump thread while a pump is installed.
bool OnPumpThread();
// Turns the event loop once on the pump thread; does nothing on any other thread.
void PumpEvents();
// True on the pump thread while it turns the event loop from a wait: a command is under way
// below, so what runs now runs inside it.
bool Pumping();

// How long a pumping wait sleeps between two turns of the event loop.
inline constexpr std::chrono::milliseconds kPumpStep{10};

// Waits on changed until done() holds (under lock). On the pump thread it wakes every kPumpStep
// and turns the event loop with the lock released; elsewhere it simply waits.
template <class Mutex, class Done>
void WaitPumpingEvents(std::unique_lock<Mutex>& lock, std::condition_variable& changed, Done done) {
    if (!OnPumpThread()) {
        changed.wait(lock, done);
        return;
    }
    while (!done()) {
        lock.unlock();
        PumpEvents();
        lock.lock();
        changed.wait_for(lock, kPumpStep, done);
    }
}

}  // namespace lexaro
