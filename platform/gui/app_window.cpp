// The windowed layer's set-up, and the application object's windowed part: the wait
// cursor, closing the main window and its message loop.
#include <QApplication>
#include <QCursor>

#include "platform/gui/waitloop.h"
#include "platform/window.h"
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
int RunMessageLoop() { return QCoreApplication::exec(); }
}  // namespace

void platform::InitGui()
{
    static bool done = false;
    if (done || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    done = true;
    // The program lives in the notification area: closing its last window is no reason to end.
    QApplication::setQuitOnLastWindowClosed(false);
    gui::InstallWaitLoop();
    platform::SetAppWindowHooks({&SetWaitCursor, &CloseWindow, &DestroyWindow, &RunMessageLoop});
}
