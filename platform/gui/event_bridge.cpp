// The event bridge: toolkit events of every widget with a record become the classic
// messages, offered to PreTranslateMessage up the parents, then to the window's
// object; what no handler takes gets the toolkit's own handling.
#include "platform/gui/event_bridge.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QMouseEvent>
#include <QWidget>

#include "platform/gui/capture.h"
#include "platform/gui/dispatch.h"
#include "platform/gui/gdi_objects.h"
#include "platform/gui/records.h"
#include "platform/window.h"

namespace platform::gui {
namespace {

// The cursor a WM_SETCURSOR handler asked for through SetCursor.
HCURSOR g_cursorRequest = nullptr;
bool g_cursorSet = false;

// Translates the events of every widget that has a record.
class Bridge : public QObject {
public:
    bool eventFilter(QObject* obj, QEvent* e) override;
};

Bridge* TheBridge()
{
    static Bridge* b = new Bridge;
    return b;
}

LPARAM PointParam(const QPoint& p)
{
    return static_cast<LPARAM>(MAKELONG(static_cast<WORD>(static_cast<std::int16_t>(p.x())), static_cast<WORD>(static_cast<std::int16_t>(p.y()))));
}

// A key that a widget ignores goes on to its parents as the same event. It was
// offered on its way up from the first widget already, and a classic window gets
// key messages only when it has the focus, so the parents' turn is the toolkit's.
struct OfferedKey {
    const QKeyEvent* event = nullptr;
    const QObject* receiver = nullptr;
    int key = 0;
    quint64 time = 0;
};

OfferedKey g_offeredKey;

bool Propagated(const QObject* obj, const QKeyEvent* k)
{
    const OfferedKey& o = g_offeredKey;
    if (o.event != k || o.key != k->key() || o.time != k->timestamp() || obj == o.receiver)
        return false;
    for (const QObject* p = o.receiver; p; p = p->parent())
        if (p == obj)
            return true;
    return false;
}

bool IsStaticPassThrough(HWND h)
{
    WindowRecord* r = RecordOf(h);
    if (!r || (r->kind != "static" && r->kind != "icon"))
        return false;
    if (r->style & SS_NOTIFY)
        return false;
    LRESULT hit = ::SendMessage(h, WM_NCHITTEST, 0, 0);
    return hit != HTCLIENT;
}

// Offers the message to every attached object from the window up to its top level.
bool PreTranslate(HWND h, MSG& msg)
{
    for (WindowRecord* r = RecordOf(h); r; r = RecordOf(r->parent))
        if (CWnd* o = static_cast<CWnd*>(r->pWnd))
            if (o->PreTranslateMessage(&msg))
                return true;
    return false;
}

// A message for the window's object; true when a handler took it.
bool Dispatch(HWND h, UINT message, WPARAM w, LPARAM l, LRESULT* result = nullptr)
{
    CWnd* o = AttachedTo(h);
    if (!o || !o->FindMessageEntry(message))
        return false;
    LRESULT r = o->SendMessage(message, w, l);
    if (result)
        *result = r;
    return true;
}

}  // namespace

UINT VirtualKeyOf(int key, const QString& text)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<UINT>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<UINT>('0' + (key - Qt::Key_0));
    switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab: case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return: case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Delete: return VK_DELETE;
    default:
        break;
    }
    // Letters beyond ASCII and punctuation: a key all the same.
    return text.isEmpty() ? 0xFF : 0xE5;
}

bool Bridge::eventFilter(QObject* obj, QEvent* e)
{
    HWND h = HandleOf(obj);
    if (!h)
        return false;
    switch (e->type()) {
    case QEvent::KeyRelease:
        g_offeredKey = {};
        return false;
    case QEvent::KeyPress: {
        auto* k = static_cast<QKeyEvent*>(e);
        if (Propagated(obj, k))
            return false;
        g_offeredKey = {k, obj, k->key(), k->timestamp()};
        MSG msg{h, WM_KEYDOWN, VirtualKeyOf(k->key(), k->text()), 1};
        if (PreTranslate(h, msg))
            return true;
        ClearToolkitTurn();
        // A handler passes keys it does not want on through Default().
        return Dispatch(h, WM_KEYDOWN, msg.wParam, msg.lParam) && !ToolkitTurn();
    }
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        if (!RecordOf(h)->widget || obj != RecordOf(h)->widget)
            return false;
        auto* m = static_cast<QMouseEvent*>(e);
        HWND captureHandle = CaptureWindow();
        WindowRecord* capture = RecordOf(captureHandle);
        if (capture && captureHandle != h && capture->widget) {
            // The window holding the capture gets the pointer's messages wherever it is
            // (where the platform cannot grab the pointer, this does it).
            QWidget* cw = capture->widget;
            QPointF local = cw->mapFromGlobal(m->globalPosition());
            QMouseEvent copy(m->type(), local, m->globalPosition(), m->button(), m->buttons(), m->modifiers());
            QCoreApplication::sendEvent(cw, &copy);
            return true;
        }
        if (captureHandle != h && IsStaticPassThrough(h))
            return false;
        UINT message = 0;
        if (e->type() == QEvent::MouseMove)
            message = WM_MOUSEMOVE;
        else if (m->button() == Qt::LeftButton)
            message = e->type() == QEvent::MouseButtonPress ? WM_LBUTTONDOWN
                      : e->type() == QEvent::MouseButtonRelease ? WM_LBUTTONUP : WM_LBUTTONDBLCLK;
        else if (m->button() == Qt::RightButton)
            message = e->type() == QEvent::MouseButtonPress ? WM_RBUTTONDOWN : e->type() == QEvent::MouseButtonRelease ? WM_RBUTTONUP : 0;
        if (!message)
            return false;
        MSG msg{h, message, 0, PointParam(m->position().toPoint())};
        if (PreTranslate(h, msg))
            return true;
        if (message == WM_MOUSEMOVE) {
            g_cursorSet = false;
            LRESULT took = 0;
            if (Dispatch(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h), static_cast<LPARAM>(MAKELONG(HTCLIENT, WM_MOUSEMOVE)), &took) && took && g_cursorSet) {
                // The handler may have closed the window.
                WindowRecord* r = RecordOf(h);
                HCURSOR c = g_cursorRequest;
                if (r && r->widget && c && c->cursor)
                    r->widget->setCursor(c->shape);
                else if (r && r->widget && c)
                    r->widget->setCursor(QCursor(c->icon.pixmap(32, 32)));
            }
        }
        ClearToolkitTurn();
        return Dispatch(h, message, 0, msg.lParam) && !ToolkitTurn();
    }
    case QEvent::Resize: {
        // A window that can be sized lays out its controls anew.
        QWidget* w = RecordOf(h)->widget;
        if (obj == w && w->isWindow() && w->minimumSize() != w->maximumSize()) {
            QSize size = static_cast<QResizeEvent*>(e)->size();
            Dispatch(h, WM_SIZE, SIZE_RESTORED,
                     static_cast<LPARAM>(MAKELONG(static_cast<WORD>(size.width()), static_cast<WORD>(size.height()))));
        }
        return false;
    }
    case QEvent::FocusIn: {
        if (obj != RecordOf(h)->widget && !IsMappedWidget(obj))
            return false;
        Dispatch(h, WM_SETFOCUS, 0, 0);
        return false;
    }
    case QEvent::FocusOut: {
        if (obj != RecordOf(h)->widget && !IsMappedWidget(obj))
            return false;
        Dispatch(h, WM_KILLFOCUS, 0, 0);
        return false;
    }
    default:
        return false;
    }
}

void AttachWidget(HWND h, QWidget* widget)
{
    SetRecordWidget(h, widget);
    widget->installEventFilter(TheBridge());
    widget->setMouseTracking(true);
}

void MapWidget(QObject* child, HWND h)
{
    MapObject(child, h);
    child->installEventFilter(TheBridge());
}

}  // namespace platform::gui

using namespace platform::gui;

BOOL GetCursorPos(CPoint* p)
{
    QPoint q = QCursor::pos();
    *p = CPoint(q.x(), q.y());
    return TRUE;
}

HCURSOR SetCursor(HCURSOR hCursor)
{
    HCURSOR old = g_cursorRequest;
    g_cursorRequest = hCursor;
    g_cursorSet = true;
    return old;
}
