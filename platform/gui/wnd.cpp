// Handles, message dispatch and the translation of toolkit events into messages.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <deque>
#include <map>
#include <unordered_map>

#include "platform/gui/window_internal.h"
#include "platform/winapp.h"

namespace platform::gui {
namespace {

// Keeps a table of window records by handle and turns Qt events into classic window messages for
// the objects attached to them. The bridge's event filter finds the handle for a Qt object, offers
// the message to the pre-translation chain and then sends it through WindowProc, OnWndMsg and the
// message map, falling back to DefWindowProc. A message that reaches the default input processing
// sets a shared flag, and the filter then lets Qt handle the event too. Objects hold only the
// handle and look the record up again on each use, because a handler may destroy its window at any
// point.
struct Windows {
    std::unordered_map<HWND, std::unique_ptr<WindowRecord>> live;
    std::vector<HWND> order;  // creation order, for broadcasts
    // Several objects may map to one handle: the record's own widget and the sub-widgets added
    // through MapWidget.
    std::unordered_map<const QObject*, HWND> widgetMap;
    // Incremented before use, so the first handle is 0xC0001. It is not lowered when a window
    // goes, which keeps old handles from matching new windows.
    std::uintptr_t lastHandle = 0xC0000;
};
// Made on first use and never destroyed: windows may go during static destruction.
Windows& W()
{
    static Windows* w = new Windows;
    return *w;
}
HWND g_capture = nullptr;
// Set by the default processing of an input message: the toolkit's own handling runs.
bool g_passToToolkit = false;
// The cursor last passed to SetCursor. It is applied to a widget only by the mouse-move
// translation, which clears g_cursorSet first to learn whether this particular WM_SETCURSOR
// handler asked for a cursor.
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

// Packs x into the low word and y into the high word. Going through a signed 16-bit value keeps
// negative coordinates, which occur when the pointer is left of or above the widget during a
// capture: (-5, 10) becomes 0x000AFFFB, and a reader that sign-extends the low word gets -5 back.
LPARAM PointParam(const QPoint& p)
{
    return static_cast<LPARAM>(MAKELONG(static_cast<WORD>(static_cast<std::int16_t>(p.x())), static_cast<WORD>(static_cast<std::int16_t>(p.y()))));
}

CWnd* Target(HWND h)
{
    WindowRecord* r = RecordOf(h);
    return r ? r->pWnd : nullptr;
}

WindowRecord* Rec(const CWnd* w) { return RecordOf(w->m_hWnd); }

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

// True when this press was already offered to a descendant of obj. The key and timestamp are
// compared as well as the address, since a later event may be allocated where an earlier one was.
// The first receiver itself does not count as propagation, so a press sent to it again is offered
// again.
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

// The messages being handled on this thread, innermost last. They live outside the
// window objects because a handler may destroy the window it was sent to.
std::vector<MSG>& CurrentMessages()
{
    thread_local std::vector<MSG> stack;
    return stack;
}

// Pushes on construction and pops on destruction, so the stack stays balanced when handlers send
// nested messages or leave early. After a nested send the outer message is innermost again, which
// Default() relies on.
struct CurrentMessage {
    explicit CurrentMessage(const MSG& msg) { CurrentMessages().push_back(msg); }
    ~CurrentMessage() { CurrentMessages().pop_back(); }
    CurrentMessage(const CurrentMessage&) = delete;
    CurrentMessage& operator=(const CurrentMessage&) = delete;
};

}  // namespace

// The pointer stays good until the record is destroyed, even if other windows are created
// meanwhile, because the map holds the records by unique_ptr. Look it up again after running any
// handler.
WindowRecord* RecordOf(HWND h)
{
    if (!h)
        return nullptr;
    auto it = W().live.find(h);
    return it == W().live.end() ? nullptr : it->second.get();
}

// The record is in the table before the widget is connected, because SetRecordWidget looks it up
// by handle. With a null widget the handle is already live, and the widget can be supplied later.
HWND CreateRecord(QWidget* widget, HWND parent, int id, DWORD style, const std::string& kind)
{
    auto r = std::make_unique<WindowRecord>();
    HWND h = reinterpret_cast<HWND>(++W().lastHandle);
    r->handle = h;
    r->parent = parent;
    r->id = id;
    r->style = style;
    r->kind = kind;
    W().live.emplace(h, std::move(r));
    W().order.push_back(h);
    if (widget)
        SetRecordWidget(h, widget);
    return h;
}

// Needs a live handle and a non-null widget; neither is checked. Mouse tracking makes Qt report
// moves with no button down, without which WM_SETCURSOR and WM_MOUSEMOVE would arrive only while
// dragging.
void SetRecordWidget(HWND h, QWidget* widget)
{
    RecordOf(h)->widget = widget;
    MapWidget(widget, h);
    widget->setMouseTracking(true);
}

void MapWidget(QObject* child, HWND h)
{
    W().widgetMap[child] = h;
    child->installEventFilter(TheBridge());
    // Removes the entry when the object dies, so a new object at the same address does not inherit
    // the old handle. The lambda uses the pointer only as a key, as the object is already being
    // destroyed.
    QObject::connect(child, &QObject::destroyed, [child] { W().widgetMap.erase(child); });
}

// Climbs the parent chain, so an unmapped inner object, such as the viewport of a text edit,
// resolves to the window around it. Entries whose record has gone are passed over and the search
// continues upward.
HWND HandleOf(const QObject* object)
{
    for (const QObject* o = object; o; o = o->parent()) {
        auto it = W().widgetMap.find(o);
        if (it != W().widgetMap.end() && RecordOf(it->second))
            return it->second;
    }
    return nullptr;
}

// The control id goes into the low word and the notification code into the high word: id 5 with
// code 2 gives 0x00020005. The control's handle travels in lParam, which lets OnCommand reflect
// the message to the control first.
void NotifyParent(HWND control, UINT code)
{
    WindowRecord* r = RecordOf(control);
    if (!r || !r->parent)
        return;
    ::SendMessage(r->parent, WM_COMMAND, static_cast<WPARAM>(MAKELONG(static_cast<WORD>(r->id), static_cast<WORD>(code))),
                  reinterpret_cast<LPARAM>(control));
}

void ForgetFont(HFONT h)
{
    for (auto& [handle, r] : W().live)
        if (r->font == h)
            r->font = nullptr;
}

void DestroyRecord(HWND h) { DestroyRecord(h, false); }

// Ends a window and its descendants. withParent is true for the recursive calls: their widgets are
// left for Qt to delete with the parent widget, while a window destroyed on its own schedules its
// widget's deletion here.
void DestroyRecord(HWND h, bool withParent)
{
    if (!RecordOf(h))
        return;
    // Children first, in creation order.
    std::vector<HWND> children;
    // The handles are copied out before anything is destroyed, since each recursive call erases
    // from the creation-order list being walked.
    for (HWND c : W().order)
        if (WindowRecord* cr = RecordOf(c); cr && cr->parent == h)
            children.push_back(c);
    for (HWND c : children)
        DestroyRecord(c, true);
    // Done while the record still exists, because ReleaseCapture reaches the widget through it to
    // end the mouse grab.
    if (g_capture == h)
        ReleaseCapture();
    // The record leaves the table before the object is told, so a PostNcDestroy that deletes the
    // object reaches a destructor that finds no record and does not destroy the window a second
    // time.
    auto node = W().live.extract(h);
    if (node.empty())
        return;  // a child's end took its parent with it
    std::unique_ptr<WindowRecord> r = std::move(node.mapped());
    std::erase(W().order, h);
    if (r->widget) {
        for (auto it = W().widgetMap.begin(); it != W().widgetMap.end();)
            it = it->second == h ? W().widgetMap.erase(it) : std::next(it);
    }
    // A child's widget goes with its parent's; one destroyed alone goes now.
    if (r->widget && r->ownsWidget && !withParent) {
        // Hidden at once but deleted from the event loop, because this may be running inside an
        // event of that same widget.
        r->widget->hide();
        r->widget->deleteLater();
    }
    if (CWnd* obj = r->pWnd) {
        // The handle is cleared first, so the object already counts as windowless in
        // PostNcDestroy. That call may delete the object, so nothing touches obj after it.
        obj->m_hWnd = nullptr;
        obj->PostNcDestroy();
    }
}

std::string WidgetText(const QWidget* w)
{
    if (!w)
        return {};
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text().toStdString();
    if (auto* p = qobject_cast<const QPlainTextEdit*>(w)) {
        // The raw text: toPlainText() would turn no-break spaces into plain ones.
        QString t = p->document()->toRawText();
        // Qt's raw text separates blocks with U+2029 and soft line breaks with U+2028. Both become
        // CR LF, so two lines "a" and "b" come back as "a\r\nb".
        t.replace(QChar(QChar::ParagraphSeparator), QLatin1String("\r\n"));
        t.replace(QChar(QChar::LineSeparator), QLatin1String("\r\n"));
        return t.toStdString();
    }
    if (auto* c = qobject_cast<const QComboBox*>(w))
        return c->isEditable() ? c->lineEdit()->text().toStdString() : c->currentText().toStdString();
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text().toStdString();
    // Prefers the text stored by SetWidgetText, so a label returns what was set even if its
    // displayed text has since been changed directly.
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->property("wendlowText").isValid() ? l->property("wendlowText").toString().toStdString() : l->text().toStdString();
    return w->windowTitle().toStdString();
}

void SetWidgetText(QWidget* w, const std::string& text)
{
    if (!w)
        return;
    QString t = QString::fromStdString(text);
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setText(t);
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
        // The counterpart of the conversion in WidgetText: CR LF goes in as LF and comes out as CR
        // LF again, so text set with CR LF reads back unchanged.
        t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        p->setPlainText(t);
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        // A combo box without an edit field ignores the text; its selection is not changed.
        if (c->isEditable())
            c->lineEdit()->setText(t);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        b->setText(t);
        b->setAccessibleName(StripMnemonic(t));
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        l->setProperty("wendlowText", t);
        l->setText(t);
        l->setAccessibleName(StripMnemonic(t));
        // A label may name a sibling control. That control takes the label's text as its
        // accessible name, and only direct children of the label's parent are searched, so an
        // equal object name deeper down is not matched.
        QString named = l->property(kLabelFor).toString();
        if (QWidget* c = named.isEmpty() || !l->parentWidget()
                             ? nullptr
                             : l->parentWidget()->findChild<QWidget*>(named, Qt::FindDirectChildrenOnly))
            c->setAccessibleName(StripMnemonic(t));
        l->update();
    } else {
        w->setWindowTitle(t);
        w->setAccessibleName(t);
    }
}

void BringToFront(QWidget* w)
{
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        w->raise();
    w->activateWindow();
}

// Letters and digits map by offset because both sets of codes are contiguous: Qt::Key_C is two
// past Qt::Key_A and gives 'A' + 2, which is 'C'. Shift plays no part, so the code is the same for
// "c" and "C".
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

namespace {

// Tells whether a static or icon should leave the mouse to the toolkit. SS_NOTIFY claims it
// outright; otherwise the window is asked through WM_NCHITTEST, whose default answer for these
// kinds is -1, so a class can claim the mouse by answering HTCLIENT.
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
        if (CWnd* o = r->pWnd)
            if (o->PreTranslateMessage(&msg))
                return true;
    return false;
}

// A message for the window's object; true when a handler took it.
bool Dispatch(HWND h, UINT message, WPARAM w, LPARAM l, LRESULT* result = nullptr)
{
    CWnd* o = Target(h);
    if (!o || !o->FindMessageEntry(message))
        return false;
    LRESULT r = o->SendMessage(message, w, l);
    if (result)
        *result = r;
    return true;
}

}  // namespace

// Returning true swallows the event; returning false lets Qt process it. An input message is
// swallowed when pre-translation takes it, or when a handler runs without reaching the default
// processing.
bool Bridge::eventFilter(QObject* obj, QEvent* e)
{
    HWND h = HandleOf(obj);
    if (!h)
        return false;
    switch (e->type()) {
    case QEvent::KeyRelease:
        // The release ends the press, so the remembered key is dropped and the next press is
        // treated as new.
        g_offeredKey = {};
        return false;
    case QEvent::KeyPress: {
        auto* k = static_cast<QKeyEvent*>(e);
        if (Propagated(obj, k))
            return false;
        // Recorded before any handler runs, so the press is already recognised if Qt passes it on
        // to a parent widget.
        g_offeredKey = {k, obj, k->key(), k->timestamp()};
        MSG msg{h, WM_KEYDOWN, VirtualKeyOf(k->key(), k->text()), 1};
        if (PreTranslate(h, msg))
            return true;
        // Cleared after pre-translation and just before the dispatch, so only a Default() call
        // made by this message's handler counts.
        g_passToToolkit = false;
        // A handler passes keys it does not want on through Default().
        return Dispatch(h, WM_KEYDOWN, msg.wParam, msg.lParam) && !g_passToToolkit;
    }
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        // Mouse input is translated only for the record's own widget. Sub-widgets routed to the
        // handle keep Qt's mouse handling, and their coordinates would not be relative to the
        // window anyway.
        if (!RecordOf(h)->widget || obj != RecordOf(h)->widget)
            return false;
        auto* m = static_cast<QMouseEvent*>(e);
        WindowRecord* capture = RecordOf(g_capture);
        if (capture && g_capture != h && capture->widget) {
            // The window holding the capture gets the pointer's messages wherever it is
            // (where the platform cannot grab the pointer, this does it).
            QWidget* cw = capture->widget;
            QPointF local = cw->mapFromGlobal(m->globalPosition());
            QMouseEvent copy(m->type(), local, m->globalPosition(), m->button(), m->buttons(), m->modifiers());
            // The copy comes back through this filter for the capturing widget. There the handle
            // equals g_capture, so it is translated rather than forwarded again. The original is
            // swallowed so that the widget under the pointer does not react as well.
            QCoreApplication::sendEvent(cw, &copy);
            return true;
        }
        // A static that holds the capture skips this test, so it keeps receiving moves and the
        // button release until it lets go.
        if (g_capture != h && IsStaticPassThrough(h))
            return false;
        UINT message = 0;
        if (e->type() == QEvent::MouseMove)
            message = WM_MOUSEMOVE;
        else if (m->button() == Qt::LeftButton)
            message = e->type() == QEvent::MouseButtonPress ? WM_LBUTTONDOWN
                      : e->type() == QEvent::MouseButtonRelease ? WM_LBUTTONUP : WM_LBUTTONDBLCLK;
        else if (m->button() == Qt::RightButton)
            message = e->type() == QEvent::MouseButtonPress ? WM_RBUTTONDOWN : e->type() == QEvent::MouseButtonRelease ? WM_RBUTTONUP : 0;
        // Other buttons, and a double click of the right button, have no message here and go
        // straight to Qt.
        if (!message)
            return false;
        MSG msg{h, message, 0, PointParam(m->position().toPoint())};
        if (PreTranslate(h, msg))
            return true;
        if (message == WM_MOUSEMOVE) {
            // The cursor is settled before WM_MOUSEMOVE is sent. It changes only if the handler
            // returned non-zero and also called SetCursor; a handler that merely returns non-zero
            // leaves the widget's cursor as it was.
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
        g_passToToolkit = false;
        // The window may have ended in the cursor handler; Dispatch then finds no target and
        // returns false.
        return Dispatch(h, message, 0, msg.lParam) && !g_passToToolkit;
    }
    case QEvent::FocusIn: {
        // Focus messages go out only for objects mapped themselves. An inner widget that merely
        // resolves through an ancestor would otherwise report a focus change for the whole window.
        // The event is passed on in either case, so Qt's own focus handling still runs.
        if (obj != RecordOf(h)->widget && !W().widgetMap.count(obj))
            return false;
        Dispatch(h, WM_SETFOCUS, 0, 0);
        return false;
    }
    case QEvent::FocusOut: {
        if (obj != RecordOf(h)->widget && !W().widgetMap.count(obj))
            return false;
        Dispatch(h, WM_KILLFOCUS, 0, 0);
        return false;
    }
    default:
        return false;
    }
}

}  // namespace platform::gui

using namespace platform::gui;

// ---- CWnd ----

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() = default;

// What happens to the window depends on its place. A child window is only detached and lives on
// under its parent, while a top-level window is destroyed with its object. pWnd is cleared before
// DestroyRecord so that PostNcDestroy is not called on an object already in its destructor.
CWnd::~CWnd()
{
    WindowRecord* r = Rec(this);
    if (r && r->pWnd == this) {
        if (r->plain.get() == this) {
            r->plain.release();
            r->pWnd = nullptr;
        } else if (r->parent) {
            // A control member of a dialog: the dialog's window goes with the dialog.
            r->pWnd = nullptr;
        } else {
            r->pWnd = nullptr;
            DestroyRecord(m_hWnd);
        }
    }
}

CWnd* CWnd::FromHandle(HWND h)
{
    WindowRecord* r = RecordOf(h);
    if (!r)
        return nullptr;
    if (r->pWnd)
        return r->pWnd;
    if (!r->plain) {
        r->plain = std::make_unique<CWnd>();
        r->plain->m_hWnd = h;
    }
    return r->plain.get();
}

// Records the message on the thread's stack for the length of the call, so a handler can pass it
// on through Default(). An object without a live window gets 0 and no handler runs.
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!Rec(this))
        return 0;
    CurrentMessage current({m_hWnd, message, wParam, lParam});
    // The handler may destroy this object: nothing after it touches this.
    return WindowProc(message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) { return ::PostMessage(m_hWnd, message, wParam, lParam); }

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

// WM_COMMAND is routed through OnCommand alone and does not fall through to the ordinary message
// entries. Returning FALSE makes WindowProc call DefWindowProc, whose result then replaces the one
// here.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    if (message == WM_COMMAND) {
        if (OnCommand(wParam, lParam)) {
            *pResult = 1;
            return TRUE;
        }
        return FALSE;
    }
    if (message == WM_CTLCOLORSTATIC) {
        // Handed back to the control that asked.
        HWND ctl = reinterpret_cast<HWND>(lParam);
        // The control may answer for its own colour through a reflected entry. If it does not,
        // this window's own entry is tried below.
        if (CWnd* c = Target(ctl))
            if (c->OnChildNotify(message, wParam, lParam, pResult))
                return TRUE;
    }
    const AFX_MSGMAP_ENTRY* e = FindMessageEntry(message);
    if (!e)
        return FALSE;
    *pResult = e->pfn(this, wParam, lParam);
    return TRUE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    QWidget* w = GetWidget();
    switch (message) {
    case WM_SETTEXT:
        SetWidgetText(w, lParam ? reinterpret_cast<const char*>(lParam) : "");
        return TRUE;
    case WM_KEYDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        // Not handled here: the toolkit's own handling runs.
        g_passToToolkit = true;
        return 0;
    case WM_NCHITTEST:
        return (Rec(this) && (Rec(this)->kind == "static" || Rec(this)->kind == "icon")) ? -1 /* transparent */ : HTCLIENT;
    case WM_SETFONT: {
        auto f = reinterpret_cast<HFONT>(wParam);
        // The font is remembered even when there is no widget yet, so WM_GETFONT can report it.
        if (WindowRecord* r = Rec(this))
            r->font = f;
        if (w && f) {
            w->setFont(f->font);
            if (lParam)
                w->update();
        }
        return 0;
    }
    case WM_GETFONT:
        return Rec(this) ? reinterpret_cast<LRESULT>(Rec(this)->font) : 0;
    case WM_SETICON: {
        HICON old = nullptr;
        if (w && lParam)
            w->setWindowIcon(IconOf(reinterpret_cast<HICON>(lParam)));
        return reinterpret_cast<LRESULT>(old);
    }
    case WM_CLOSE:
        // Closing destroys the window unless a handler takes WM_CLOSE and does not pass it on.
        DestroyWindow();
        return 0;
    default: {
        LRESULT r = 0;
        if (Rec(this) && Rec(this)->kind == "SysAnimate32" && AnimateDefault(this, message, wParam, lParam, &r))
            return r;
        return 0;
    }
    }
}

// Runs the default processing with the arguments of the message being handled, not with any values
// the handler changed. It does nothing when the innermost message belongs to another window, which
// prevents one object from replaying another's message.
LRESULT CWnd::Default()
{
    const std::vector<MSG>& stack = CurrentMessages();
    if (stack.empty() || stack.back().hwnd != m_hWnd)
        return 0;
    // A copy: the default processing may send messages of its own.
    MSG msg = stack.back();
    return DefWindowProc(msg.message, msg.wParam, msg.lParam);
}

// The control that sent the command is asked first, through its reflected handlers. If it takes
// the command this window does not route it further; otherwise it goes on by id and code. Commands
// without a control handle, as from a menu, skip the first step.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    UINT nID = LOWORD(wParam);
    int nCode = HIWORD(wParam);
    HWND ctl = reinterpret_cast<HWND>(lParam);
    if (ctl) {
        if (CWnd* c = Target(ctl)) {
            LRESULT r = 0;
            if (c->OnChildNotify(WM_COMMAND, wParam, lParam, &r))
                return TRUE;
        }
    }
    return OnCmdMsg(nID, nCode);
}

// Looks up the reflected form of a message in the control's own map. For WM_COMMAND the entry is
// matched by notification code with id 0, because a control handles its own notifications whatever
// its id in the dialog.
BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    if (message == WM_COMMAND) {
        const AFX_MSGMAP_ENTRY* e = FindCommandEntry(WM_REFLECT_BASE + WM_COMMAND, 0, HIWORD(wParam));
        if (!e)
            return FALSE;
        e->pfn(this, wParam, lParam);
        return TRUE;
    }
    const AFX_MSGMAP_ENTRY* e = FindMessageEntry(WM_REFLECT_BASE + message);
    if (!e)
        return FALSE;
    *pResult = e->pfn(this, wParam, lParam);
    return TRUE;
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }
void CWnd::PreSubclassWindow() {}
void CWnd::PostNcDestroy() {}

BOOL CWnd::SubclassWindow(HWND h)
{
    WindowRecord* r = RecordOf(h);
    if (!r || m_hWnd)
        return FALSE;
    if (r->pWnd && r->pWnd != r->plain.get())
        return FALSE;
    r->pWnd = this;
    m_hWnd = h;
    // The object sees its window (handle, text, font) before any message of it.
    PreSubclassWindow();
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent)
{
    CWnd* item = pParent ? pParent->GetDlgItem(static_cast<int>(nID)) : nullptr;
    return item ? SubclassWindow(item->m_hWnd) : FALSE;
}

HWND CWnd::UnsubclassWindow()
{
    HWND h = m_hWnd;
    if (WindowRecord* r = RecordOf(h); r && r->pWnd == this)
        r->pWnd = nullptr;
    m_hWnd = nullptr;
    return h;
}

BOOL CWnd::DestroyWindow()
{
    // The handle is kept in a local because the WM_DESTROY handler may end the window or delete
    // this object. DestroyRecord does nothing for a handle that has already gone.
    HWND h = m_hWnd;
    if (!RecordOf(h))
        return FALSE;
    SendMessage(WM_DESTROY);
    DestroyRecord(h);
    return TRUE;
}

QWidget* CWnd::GetWidget() const
{
    WindowRecord* r = Rec(this);
    return r ? r->widget.data() : nullptr;
}

void CWnd::SetWindowText(const std::string& text)
{
    if (m_hWnd)
        SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::string CWnd::GetWindowText() const { return WidgetText(GetWidget()); }

// Counts UTF-16 units, not the bytes of the UTF-8 string: "é" takes two bytes but has length 1. Do
// not use the result to size a byte buffer.
int CWnd::GetWindowTextLength() const { return static_cast<int>(QString::fromStdString(GetWindowText()).size()); }

// Returns whether the window was visible before the call, not whether it worked. For a frame only
// the WS_VISIBLE bit is set, since its widget stays hidden.
BOOL CWnd::ShowWindow(int nCmdShow)
{
    QWidget* w = GetWidget();
    if (!w)
        return FALSE;
    BOOL was = w->isVisible();
    WindowRecord* r = Rec(this);
    if (nCmdShow == SW_HIDE) {
        w->hide();
        r->style &= ~WS_VISIBLE;
    } else {
        r->style |= WS_VISIBLE;
        // A frame is never shown: it stands for a window the desktop does not see.
        if (r->kind == "frame")
            return was;
        w->show();
    }
    return was;
}

void CWnd::UpdateWindow()
{
    if (QWidget* w = GetWidget())
        w->update();
}

BOOL CWnd::IsWindowVisible() const
{
    QWidget* w = GetWidget();
    // A child is judged relative to its top-level window, so a control counts as visible even
    // before its dialog is shown, provided its style has WS_VISIBLE. A top-level window is judged
    // by what Qt actually shows.
    return w && (Rec(this)->parent ? w->isVisibleTo(w->window()) && (Rec(this)->style & WS_VISIBLE) : w->isVisible());
}

BOOL CWnd::EnableWindow(BOOL bEnable)
{
    QWidget* w = GetWidget();
    if (!w)
        return FALSE;
    BOOL wasDisabled = !w->isEnabled();
    w->setEnabled(bEnable != FALSE);
    if (bEnable)
        Rec(this)->style &= ~WS_DISABLED;
    else
        Rec(this)->style |= WS_DISABLED;
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const
{
    QWidget* w = GetWidget();
    return w && w->isEnabled();
}

CWnd* CWnd::GetDlgItem(int nID) const
{
    for (HWND c : W().order)
        if (WindowRecord* r = RecordOf(c); r && r->parent == m_hWnd && r->id == nID)
            return FromHandle(c);
    return nullptr;
}

int CWnd::GetDlgCtrlID() const { return Rec(this) ? Rec(this)->id : 0; }

int CWnd::GetDlgItemText(int nID, std::string& text) const
{
    CWnd* c = GetDlgItem(nID);
    text = c ? c->GetWindowText() : std::string();
    return static_cast<int>(QString::fromStdString(text).size());
}

void CWnd::SetDlgItemText(int nID, const std::string& text)
{
    if (CWnd* c = GetDlgItem(nID))
        c->SetWindowText(text);
}

void CWnd::CheckDlgButton(int nIDButton, UINT nCheck)
{
    if (CWnd* c = GetDlgItem(nIDButton))
        if (auto* b = qobject_cast<QAbstractButton*>(c->GetWidget()))
            b->setChecked(nCheck == BST_CHECKED);
}

UINT CWnd::IsDlgButtonChecked(int nIDButton) const
{
    if (CWnd* c = GetDlgItem(nIDButton))
        if (auto* b = qobject_cast<QAbstractButton*>(c->GetWidget()))
            return b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    return BST_UNCHECKED;
}

CWnd* CWnd::SetFocus()
{
    CWnd* old = GetFocus();
    QWidget* w = GetWidget();
    if (!w)
        return old;
    // A dialog hands the focus on to the control that had it last, as the dialog
    // manager does; the dialog window itself takes no keys.
    if (Rec(this)->kind == "dialog") {
        QWidget* last = w->focusWidget();
        // Without a remembered control, the focus chain is walked once round from the dialog. It
        // stops at the first enabled control that accepts Tab and would be visible in the dialog,
        // and if there is none the dialog itself takes the focus.
        if (!last || last == w)
            for (QWidget* c = w->nextInFocusChain(); c && c != w; c = c->nextInFocusChain())
                if ((c->focusPolicy() & Qt::TabFocus) && c->isEnabled() && c->isVisibleTo(w)) {
                    last = c;
                    break;
                }
        if (last && last != w) {
            last->setFocus(Qt::OtherFocusReason);
            return old;
        }
    }
    w->setFocus(Qt::OtherFocusReason);
    return old;
}

CWnd* CWnd::GetFocus()
{
    QWidget* f = QApplication::focusWidget();
    return f ? FromHandle(HandleOf(f)) : nullptr;
}

CWnd* CWnd::GetParent() const { return Rec(this) ? FromHandle(Rec(this)->parent) : nullptr; }

BOOL CWnd::SetForegroundWindow()
{
    QWidget* w = GetWidget();
    if (!w)
        return FALSE;
    if (w->isVisible()) {
        platform::gui::BringToFront(w);
    }
    return TRUE;
}

// Returns the previous holder, read before anything changes. An earlier capture by another window
// is released first so that its widget gives up the mouse grab. Without a widget no new capture is
// recorded.
CWnd* CWnd::SetCapture()
{
    CWnd* old = GetCapture();
    if (g_capture && g_capture != m_hWnd)
        ReleaseCapture();
    if (QWidget* w = GetWidget()) {
        g_capture = m_hWnd;
        // The offscreen platform has no pointer to grab; the capture is still kept here.
        if (w->isVisible() && QGuiApplication::platformName() != QLatin1String("offscreen"))
            w->grabMouse();
    }
    return old;
}

CWnd* CWnd::GetCapture() { return FromHandle(g_capture); }

BOOL ReleaseCapture()
{
    if (!g_capture)
        return FALSE;
    HWND h = g_capture;
    // Cleared before the grab is released, so events caused by the release no longer find a
    // capture. The grab is released only if this widget holds it, since a capture can exist
    // without one.
    g_capture = nullptr;
    if (WindowRecord* r = RecordOf(h); r && r->widget && QWidget::mouseGrabber() == r->widget)
        r->widget->releaseMouse();
    return TRUE;
}

void CWnd::GetWindowRect(LPRECT r) const
{
    QWidget* w = GetWidget();
    if (!w) {
        *r = CRect();
        return;
    }
    // A top-level window is measured with its frame, a child by its own size placed at its global
    // position. Right and bottom are computed from the size because QRect's own are one less: a
    // window at (100, 50) of 200 by 80 gives (100, 50, 300, 130).
    QRect g = w->isWindow() ? w->frameGeometry() : w->geometry();
    QPoint tl = w->isWindow() ? g.topLeft() : w->mapToGlobal(QPoint(0, 0));
    *r = CRect(tl.x(), tl.y(), tl.x() + g.width(), tl.y() + g.height());
}

void CWnd::GetClientRect(LPRECT r) const
{
    QWidget* w = GetWidget();
    *r = w ? CRect(0, 0, w->width(), w->height()) : CRect();
}

void CWnd::ScreenToClient(LPRECT r) const
{
    CPoint a = r->TopLeft(), b(r->right, r->bottom);
    ScreenToClient(&a);
    ScreenToClient(&b);
    *r = CRect(a.x, a.y, b.x, b.y);
}

void CWnd::ScreenToClient(CPoint* p) const
{
    if (QWidget* w = GetWidget()) {
        QPoint q = w->mapFromGlobal(QPoint(p->x, p->y));
        *p = CPoint(q.x(), q.y());
    }
}

void CWnd::ClientToScreen(CPoint* p) const
{
    if (QWidget* w = GetWidget()) {
        QPoint q = w->mapToGlobal(QPoint(p->x, p->y));
        *p = CPoint(q.x(), q.y());
    }
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint)
{
    if (QWidget* w = GetWidget()) {
        w->setGeometry(x, y, nWidth, nHeight);
        if (bRepaint)
            w->update();
    }
}

void CWnd::CenterWindow()
{
    QWidget* w = GetWidget();
    if (!w)
        return;
    QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    // The available area leaves out panels and task bars. For an area of 1920 by 1040 at the
    // origin the centre is (959, 519), so a window of 400 by 300 moves to (759, 369).
    QRect a = s->availableGeometry();
    QSize sz = w->frameGeometry().size().isValid() ? w->frameGeometry().size() : w->size();
    w->move(a.center() - QPoint(sz.width() / 2, sz.height() / 2));
}

void CWnd::Invalidate(BOOL)
{
    if (QWidget* w = GetWidget())
        w->update();
}

DWORD CWnd::GetStyle() const { return Rec(this) ? Rec(this)->style : 0; }
DWORD CWnd::GetExStyle() const { return Rec(this) ? Rec(this)->exStyle : 0; }

CFont* CWnd::GetFont() const
{
    // Asks by message rather than reading the record, so a window that answers WM_GETFONT itself
    // is respected. SendMessage is not const, hence the cast.
    return m_hWnd ? CFont::FromHandle(reinterpret_cast<HFONT>(const_cast<CWnd*>(this)->SendMessage(WM_GETFONT))) : nullptr;
}

void CWnd::SetFont(CFont* pFont, BOOL bRedraw)
{
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(pFont ? pFont->GetSafeHandle() : nullptr), bRedraw);
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon)
{
    return reinterpret_cast<HICON>(SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

// ---- messages by handle ----

LRESULT SendMessage(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* o = CWnd::FromHandle(h);
    return o ? o->SendMessage(message, wParam, lParam) : 0;
}

BOOL PostMessage(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The handle is checked at posting time only; TRUE means the message was queued, not that it
    // was handled.
    if (!RecordOf(h))
        return FALSE;
    PostToQueue(MSG{h, message, wParam, lParam});
    return TRUE;
}

BOOL IsWindow(HWND h) { return RecordOf(h) ? TRUE : FALSE; }

void BroadcastToTopLevelWindows(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The targets are copied first because handlers may create or destroy windows while the list
    // is walked. Each is checked again before its turn, and windows created during the broadcast
    // do not receive it.
    std::vector<HWND> tops;
    for (HWND h : W().order)
        if (!RecordOf(h)->parent)
            tops.push_back(h);
    for (HWND h : tops)
        if (RecordOf(h))
            ::SendMessage(h, message, wParam, lParam);
}

BOOL GetCursorPos(CPoint* p)
{
    QPoint q = QCursor::pos();
    *p = CPoint(q.x(), q.y());
    return TRUE;
}

// Only records the request. The cursor on screen changes when the event filter applies it after a
// WM_SETCURSOR handler, so a call made elsewhere has no visible effect by itself.
HCURSOR SetCursor(HCURSOR hCursor)
{
    HCURSOR old = g_cursorRequest;
    g_cursorRequest = hCursor;
    g_cursorSet = true;
    return old;
}

void MessageBeep(UINT) { QApplication::beep(); }
