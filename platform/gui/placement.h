// Top-level widgets on the screen: raising, centring, rectangles, and the control a
// dialog's focus starts on.
#pragma once

#include "platform/window_types.h"

class QWidget;

namespace platform::gui {

// Raises and activates a shown window (the offscreen platform cannot raise).
void BringToFront(QWidget* w);
// Centres the window on its screen's available area.
void CenterOnScreen(QWidget* w);
// The widget's rectangle in screen coordinates (with the frame for a window).
CRect ScreenRectOf(const QWidget* w);
// The first control in the window's tab order that can take the focus, or null.
QWidget* FirstTabStop(QWidget* w);

}  // namespace platform::gui
