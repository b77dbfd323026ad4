// Blocking calls wait through here, so that the windowed layer can keep windows
// repainting (and nothing else) while the single thread waits. In console mode
// nothing is installed and the calls simply block.
#pragma once

namespace platform {
using WaitPump = void (*)();
void SetWaitPump(WaitPump pump);
bool HasWaitPump();
// The pump installed now (null: none), so that a test can put it back.
WaitPump CurrentWaitPump();
// One short round of the pump; does nothing when no pump is installed.
void PumpWhileWaiting();

// Length of one slice of waiting, in milliseconds, while a pump is installed.
constexpr int WAIT_SLICE_MS = 15;
}  // namespace platform
