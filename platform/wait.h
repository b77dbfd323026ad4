// Blocking calls wait through here, so that the windowed layer can keep windows
// repainting (and nothing else) while the single thread waits. In console mode
// nothing is installed and the calls simply block.
#pragma once

#include <functional>

namespace platform {
using WaitPump = void (*)();
void SetWaitPump(WaitPump pump);
bool HasWaitPump();
// The pump installed now (null: none), so that a test can put it back.
WaitPump CurrentWaitPump();
// One short round of the pump; does nothing when no pump is installed.
void PumpWhileWaiting();

// Pumps until done() holds or the time is up; TRUE when done() held. done() is
// asked before every round, so it may also move its own work along.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs);

// Length of one slice of waiting, in milliseconds, while a pump is installed.
constexpr int WAIT_SLICE_MS = 15;
}  // namespace platform
