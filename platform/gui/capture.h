// The mouse capture: the one window that gets the pointer's messages wherever the
// pointer is.
#pragma once

#include "platform/window_types.h"

class QWidget;

namespace platform::gui {
// The window holding the capture, or null.
HWND CaptureWindow();
// Gives the capture to the window, taking it from another (its widget grabs the
// pointer where the platform can); a window without a widget gets none.
void TakeCapture(HWND h, QWidget* widget);
}  // namespace platform::gui

// Ends the capture; FALSE when no window held it.
BOOL ReleaseCapture();
