// Qt's event loop under the core's waits, for a module that owns one: the windowed
// layer, and the keyring, whose D-Bus exchange arrives as Qt events. The program
// itself links no Qt; each such module carries this piece.
#pragma once

namespace platform {

// Blocks until fd (-1: none) is ready for events, an event has come or timeoutMs
// (-1: none) has passed, handling what came in: a WaitBlocker over Qt's events.
void BlockOnEvents(int fd, short events, int timeoutMs);

// Something that waits on Qt's events calls this first: without a Qt application
// object it makes one (a console start has none), and without a blocker installed
// a wait for a condition blocks on Qt's events from now on.
void EnsureEventLoop();

}  // namespace platform
