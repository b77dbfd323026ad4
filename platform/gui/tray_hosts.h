// Tray hosts that appear anew (a panel restarted, or started after us): the
// program's top-level windows get the registered "TaskbarCreated" message, once for
// each new host, from the queue.
#pragma once

namespace platform::gui {

// Qt takes the StatusNotifierItem way only when a watcher with a host is there at
// its first tray icon; this asks the same question, once.
bool StatusNotifierMode();
// Starts watching: the StatusNotifierWatcher's owner on D-Bus, or the X11 tray
// selection's MANAGER messages (none on the offscreen platform).
void WatchTrayHosts();

}  // namespace platform::gui
