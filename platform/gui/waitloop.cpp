// Posted messages, the repaint-only wait, real message boxes: the windowed layer's
// part of the event loop.
#include "platform/gui/waitloop.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <deque>
#include <functional>

#include <QKeyEvent>
#include <QMouseEvent>

#include "platform/gui/records.h"
#include "platform/gui/tray_window.h"
#include "platform/wait_cancel.h"
#include "platform/qt/event_loop.h"
#include "platform/msgbox.h"
#include "platform/wait.h"
#include "platform/winapp.h"

namespace platform::gui {
namespace {

int g_waitDepth = 0;
// The window that may be given up while a wait runs, and what giving it up does.
QPointer<QWidget> g_cancelWindow;
std::function<void()> g_onCancel;

// Escape, the close box, or a click that ends on the window's IDCANCEL button.
bool AsksToCancel(QObject* obj, QWidget* window, QEvent* e)
{
    if (!g_onCancel || !g_cancelWindow || window != g_cancelWindow)
        return false;
    if (e->type() == QEvent::Close)
        return true;
    if (e->type() == QEvent::KeyPress)
        return static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape;
    if (e->type() == QEvent::MouseButtonRelease && obj->isWidgetType()) {
        auto* w = static_cast<QWidget*>(obj);
        auto* m = static_cast<QMouseEvent*>(e);
        return w->objectName() == QString::number(IDCANCEL) && w->rect().contains(m->position().toPoint());
    }
    return false;
}
// Posted messages and the layer's own tasks, which must not run inside a wait.
std::deque<std::function<void()>>& Queue()
{
    static std::deque<std::function<void()>> posted;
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
            std::function<void()> task = std::move(Queue().front());
            Queue().pop_front();
            task();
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
        if (AsksToCancel(obj, w, e)) {
            std::function<void()> cancel = g_onCancel;
            cancel();
        }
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
    if (nType & MB_DEFBUTTON2)
        box.setDefaultButton(buttons == MB_YESNO ? QMessageBox::No : QMessageBox::Cancel);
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

void PostTask(std::function<void()> task)
{
    Queue().push_back(std::move(task));
    if (g_waitDepth == 0)
        Wake();
}

void InstallWaitLoop()
{
    qApp->installEventFilter(new InputDropper(qApp));  // goes with the application
    platform::SetMessageBoxHandler(&GuiMessageBox);
    platform::SetWaitPump(&RepaintOnlyPump);
    platform::SetWaitBlocker(&RepaintOnlyBlock);
}

}  // namespace platform::gui

void SetCancelWhileWaiting(HWND hWnd, std::function<void()> onCancel)
{
    platform::gui::WindowRecord* r = platform::gui::RecordOf(hWnd);
    platform::gui::g_cancelWindow = r && onCancel ? r->widget : nullptr;
    platform::gui::g_onCancel = platform::gui::g_cancelWindow ? std::move(onCancel) : nullptr;
}
