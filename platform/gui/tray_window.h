// The window Qt makes for a tray icon docked in an XEmbed tray. Qt's class for it is
// private, so its name is known here only; a test fails when Qt has no such window.
#pragma once

class QObject;

namespace platform::gui {
bool IsTrayIconWindow(const QObject* object);
}  // namespace platform::gui
