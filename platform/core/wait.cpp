#include "platform/wait.h"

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
}  // namespace platform
