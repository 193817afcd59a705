#include "platform/event_pump.h"

#include <atomic>
#include <thread>

namespace lexaro {
namespace {

std::atomic<EventPump> installed_pump{nullptr};
std::atomic<std::thread::id> pump_thread{};
// Pumps under way on the pump thread (a box shown from a pump may pump again).
thread_local int pump_depth = 0;

}  // namespace

void InstallEventPump(EventPump pump) {
    if (!pump) {
        installed_pump.store(nullptr);
        pump_thread.store(std::thread::id{});
        return;
    }
    pump_thread.store(std::this_thread::get_id());
    installed_pump.store(pump);
}

bool OnPumpThread() {
    return installed_pump.load() != nullptr && pump_thread.load() == std::this_thread::get_id();
}

void PumpEvents() {
    if (!OnPumpThread()) return;
    if (EventPump pump = installed_pump.load()) {
        struct Depth {
            Depth() { ++pump_depth; }
            ~Depth() { --pump_depth; }
        } depth;
        pump();
    }
}

bool Pumping() {
    return pump_depth > 0;
}

}  // namespace lexaro
