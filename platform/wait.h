// Blocking calls wait through here, so that the windowed layer can keep windows
// repainting (and nothing else) while the single thread waits. In console mode
// nothing is installed and the calls simply block.
//
// A wait is woken by what it waits for (a descriptor, a child's end), by the events
// of the windowed layer, or by its deadline; never by a timer of its own.
#pragma once

#include <functional>
#include <sys/types.h>

namespace platform {

// 1 when fd is ready for events (POLLIN or POLLOUT), 0 when timeoutMs (0 or less:
// no limit) passed first, -1 on an error of the descriptor.
int WaitForDescriptor(int fd, short events, int timeoutMs);
// TRUE once the child has ended, with its status (0 when someone else reaped it);
// FALSE while it still runs after timeoutMs.
bool WaitForChild(pid_t pid, int timeoutMs, int* status);
// Waits until done() holds or the time is up; TRUE when done() held. done() is asked
// each time the wait wakes, so it may also move its own work along.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs);

// While set, a wait for a descriptor ends as if the descriptor had failed (-1) once
// cancelled() holds: the user gave up a send, and its connection goes at once
// instead of at its time-out. Null: none.
void SetWaitCancel(std::function<bool()> cancelled);

// How the owner of an event loop (the windowed layer, the keyring) blocks: until fd
// (-1: none) is ready, an event has come or timeoutMs (-1: none) has passed, handling
// what came in. Without one a wait polls its descriptor, and a wait for a condition
// ends at once: nothing else could change it.
using WaitBlocker = void (*)(int fd, short events, int timeoutMs);
void SetWaitBlocker(WaitBlocker blocker);
// The blocker installed now (null: none).
WaitBlocker CurrentWaitBlocker();

// The round a wait runs before it blocks, and now and then while a long transfer
// never has to block: the windowed layer repaints there. Tests put in their own to
// see that a wait happened.
using WaitPump = void (*)();
void SetWaitPump(WaitPump pump);
// The pump installed now (null: none), so that a test can put it back.
WaitPump CurrentWaitPump();
// One round of the pump; does nothing when no pump is installed.
void PumpWhileWaiting();

}  // namespace platform
