// Posted messages, the repaint-only wait, real message boxes: the windowed layer's
// part of the event loop.
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <deque>
#include <functional>

#include "platform/gui/window_internal.h"
#include "platform/wait.h"
#include "platform/winapp.h"


namespace platform::gui {
namespace {

int g_waitDepth = 0;
// A posted message, or a task of the layer's own that must not run inside a wait.
struct Posted {
    MSG msg;
    std::function<void()> task;
};
std::deque<Posted>& Queue()
{
    static std::deque<Posted> posted;
    return posted;
}
bool g_wakePending = false;

constexpr QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::User + 77);

void Wake();

// Runs posted messages from the event loop, one wake event for the whole queue.
class Dispatcher : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() != kWakeEvent)
            return QObject::event(e);
        g_wakePending = false;
        if (g_waitDepth > 0)
            return true;  // the wait's end wakes us again
        while (!Queue().empty() && g_waitDepth == 0) {
            Posted p = std::move(Queue().front());
            Queue().pop_front();
            if (p.task)
                p.task();
            else if (IsWindow(p.msg.hwnd))
                ::SendMessage(p.msg.hwnd, p.msg.message, p.msg.wParam, p.msg.lParam);
        }
        return true;
    }
};

Dispatcher* TheDispatcher()
{
    static Dispatcher* d = new Dispatcher;
    return d;
}

void Wake()
{
    if (g_wakePending)
        return;
    g_wakePending = true;
    QCoreApplication::postEvent(TheDispatcher(), new QEvent(kWakeEvent));
}

bool IsInput(QEvent::Type t)
{
    switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

// While a blocking call waits, user input is dropped; the tray icon's own widget is
// spared, since its clicks become callbacks that run after the wait.
class InputDropper : public QObject {
public:
    explicit InputDropper(QObject* parent) : QObject(parent) {}
    bool eventFilter(QObject* obj, QEvent* e) override
    {
        if (g_waitDepth == 0 || !IsInput(e->type()))
            return false;
        // Input reaches a widget's native window first, then the widget itself.
        QWidget* w = nullptr;
        if (obj->isWidgetType())
            w = static_cast<QWidget*>(obj)->window();
        else if (obj->isWindowType() && static_cast<QWindow*>(obj)->handle())
            w = QWidget::find(static_cast<QWindow*>(obj)->winId());
        if (w && IsTrayIconWindow(w))
            return false;
        return true;
    }
};

// Input and posted messages wait while g_waitDepth is up; the end of the wait wakes
// the queue.
void RepaintOnly(const std::function<void()>& handleEvents)
{
    ++g_waitDepth;
    handleEvents();
    --g_waitDepth;
    if (g_waitDepth == 0 && !Queue().empty())
        Wake();
}

void RepaintOnlyPump()
{
    RepaintOnly([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });
}

void RepaintOnlyBlock(int fd, short events, int timeoutMs)
{
    RepaintOnly([&] { platform::BlockOnEvents(fd, events, timeoutMs); });
}

int GuiMessageBox(const std::string& text, UINT nType)
{
    UINT icon = nType & MB_ICONMASK;
    QMessageBox::Icon qi = icon == MB_ICONSTOP          ? QMessageBox::Critical
                           : icon == MB_ICONQUESTION    ? QMessageBox::Question
                           : icon == MB_ICONINFORMATION ? QMessageBox::Information
                                                        : QMessageBox::Warning;
    // Owned by the active window, as the classic box is: shown over it, and the focus
    // goes back to it when the box is answered (even without a window manager).
    QPointer<QWidget> owner = QApplication::activeWindow();
    QMessageBox box(qi, QString::fromUtf8(AfxGetAppName()), QString::fromStdString(text), QMessageBox::NoButton, owner);
    box.setObjectName(QStringLiteral("messagebox"));
    UINT buttons = nType & 0xF;
    if (buttons == MB_OKCANCEL)
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    else if (buttons == MB_YESNO)
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    else
        box.setStandardButtons(QMessageBox::Ok);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // A wait cursor shown by the caller does not hang over the box the user must answer.
    bool waiting = QApplication::overrideCursor() != nullptr;
    if (waiting)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    int r = box.exec();
    if (waiting)
        QApplication::restoreOverrideCursor();
    if (owner && owner->isVisible())
        owner->activateWindow();
    switch (r) {
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return IDOK;
    }
}

}  // namespace

bool InRepaintOnlyWait() { return g_waitDepth > 0; }

void PostToQueue(const MSG& msg)
{
    Queue().push_back({msg, {}});
    if (g_waitDepth == 0)
        Wake();
}

void PostTask(std::function<void()> task)
{
    Queue().push_back({MSG{}, std::move(task)});
    if (g_waitDepth == 0)
        Wake();
}

}  // namespace platform::gui

void platform::InitGui()
{
    static bool done = false;
    if (done || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    done = true;
    // The program lives in the notification area: closing its last window is no reason to end.
    QApplication::setQuitOnLastWindowClosed(false);
    qApp->installEventFilter(new gui::InputDropper(qApp));  // goes with the application
    platform::SetMessageBoxHandler(&gui::GuiMessageBox);
    platform::SetWaitPump(&gui::RepaintOnlyPump);
    gui::InstallAppWindowHooks();
    platform::SetWaitBlocker(&gui::RepaintOnlyBlock);
}
