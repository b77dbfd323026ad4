#include "platform/wait.h"

namespace platform {
namespace {
WaitPump g_pump = nullptr;
}
void SetWaitPump(WaitPump pump) { g_pump = pump; }
void PumpWhileWaiting()
{
    if (g_pump)
        g_pump();
}
}  // namespace platform
