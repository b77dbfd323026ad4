// Dispatch: a message's way through a window object (its table, then the default
// processing), commands reflected to controls, and messages addressed by handle.
#include <QWidget>
#include <vector>

#include "platform/gui/window_internal.h"

namespace platform::gui {
namespace {

// The messages being handled on this thread, innermost last. They live outside the
// window objects because a handler may destroy the window it was sent to.
std::vector<MSG>& CurrentMessages()
{
    thread_local std::vector<MSG> stack;
    return stack;
}

struct CurrentMessage {
    explicit CurrentMessage(const MSG& msg) { CurrentMessages().push_back(msg); }
    ~CurrentMessage() { CurrentMessages().pop_back(); }
    CurrentMessage(const CurrentMessage&) = delete;
    CurrentMessage& operator=(const CurrentMessage&) = delete;
};

}  // namespace

}  // namespace platform::gui

using namespace platform::gui;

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
        LetToolkitHandle();
        return 0;
    case WM_NCHITTEST:
        return (Rec(this) && (Rec(this)->kind == "static" || Rec(this)->kind == "icon")) ? -1 /* transparent */ : HTCLIENT;
    case WM_SETFONT: {
        auto f = reinterpret_cast<HFONT>(wParam);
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

LRESULT CWnd::Default()
{
    const std::vector<MSG>& stack = CurrentMessages();
    if (stack.empty() || stack.back().hwnd != m_hWnd)
        return 0;
    // A copy: the default processing may send messages of its own.
    MSG msg = stack.back();
    return DefWindowProc(msg.message, msg.wParam, msg.lParam);
}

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

LRESULT SendMessage(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* o = CWnd::FromHandle(h);
    return o ? o->SendMessage(message, wParam, lParam) : 0;
}

BOOL PostMessage(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!RecordOf(h))
        return FALSE;
    PostToQueue(MSG{h, message, wParam, lParam});
    return TRUE;
}
