// What a window does by its handle, on its record and widget: text, visibility,
// enabling, check marks, focus, geometry, style. CWnd's members of the same names
// are these, for the object's own handle.
#pragma once

#include <string>

#include "platform/window_types.h"

class QWidget;

namespace platform::gui {

QWidget* WndWidget(HWND h);
HWND WndParent(HWND h);
// The window that has the keyboard focus, or null.
HWND WndFocused();
std::string WndText(HWND h);
int WndId(HWND h);
DWORD WndStyle(HWND h);
DWORD WndExStyle(HWND h);

// The previous visibility; a frame is never shown (the desktop does not see it).
BOOL WndShow(HWND h, int nCmdShow);
BOOL WndIsVisible(HWND h);
void WndUpdate(HWND h);
// TRUE when the window was disabled before.
BOOL WndEnable(HWND h, BOOL enable);
BOOL WndIsEnabled(HWND h);
void WndSetCheck(HWND h, UINT check);
UINT WndCheck(HWND h);
// A dialog hands the focus on to its control that had it last.
void WndFocus(HWND h);
BOOL WndToFront(HWND h);

CRect WndRect(HWND h);
CRect WndClientRect(HWND h);
CPoint WndScreenToClient(HWND h, CPoint p);
CRect WndScreenToClient(HWND h, const CRect& r);
CPoint WndClientToScreen(HWND h, CPoint p);
void WndMove(HWND h, int x, int y, int cx, int cy, BOOL repaint);
void WndCenter(HWND h);

}  // namespace platform::gui
