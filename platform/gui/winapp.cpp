// The application object's windowed part: the wait cursor, closing the main window,
// ending the message loop.
#include <QApplication>
#include <QCursor>

#include "platform/gui/window_internal.h"
#include "platform/winapp.h"

namespace {
int g_waitCursors = 0;

void SetWaitCursor(bool on)
{
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++g_waitCursors;
    } else if (g_waitCursors > 0) {
        --g_waitCursors;
        QApplication::restoreOverrideCursor();
    }
}

void CloseWindow(CWnd* wnd) { wnd->SendMessage(WM_CLOSE); }
void DestroyWindow(CWnd* wnd) { wnd->DestroyWindow(); }
}  // namespace

void platform::gui::QuitMainLoop()
{
    if (platform::MainLoopRunning())
        QCoreApplication::exit(0);
}

void platform::gui::InstallAppWindowHooks() { platform::SetAppWindowHooks({&SetWaitCursor, &CloseWindow, &DestroyWindow}); }
