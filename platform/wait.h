// Blocking calls wait through here, so that the windowed layer can keep windows
// repainting (and nothing else) while the single thread waits.
#pragma once

namespace platform {
using WaitPump = void (*)();
void SetWaitPump(WaitPump pump);
// One short round of the pump; does nothing when no pump is installed.
void PumpWhileWaiting();
}  // namespace platform
