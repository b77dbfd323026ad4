#include "platform/wait.h"

#include <chrono>
#include <thread>

namespace platform {
namespace {
WaitPump g_pump = nullptr;
}
void SetWaitPump(WaitPump pump) { g_pump = pump; }
bool HasWaitPump() { return g_pump != nullptr; }
WaitPump CurrentWaitPump() { return g_pump; }
void PumpWhileWaiting()
{
    if (g_pump)
        g_pump();
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        PumpWhileWaiting();
        if (done())
            return true;
        // A pump returns at once when nothing happens; don't spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
}  // namespace platform
