// CWnd: attaching objects to windows, the message's way through an object, text,
// visibility, dialog items, focus, capture, geometry and fonts; messages by handle.
#include "platform/window.h"

#include <QWidget>

#include "platform/gui/capture.h"
#include "platform/gui/dispatch.h"
#include "platform/gui/placement.h"
#include "platform/gui/records.h"
#include "platform/gui/waitloop.h"
#include "platform/gui/widget_text.h"

using namespace platform::gui;

namespace {

WindowRecord* Rec(const CWnd* w) { return RecordOf(w->m_hWnd); }

// A window's end, for each window that goes with it: its capture and font go, and its
// object learns that it has no window any more.
void WindowGone(HWND h, CCmdTarget* detached)
{
    if (CaptureWindow() == h)
        ReleaseCapture();
    SetWindowFont(h, nullptr);
    // The handle is cleared before PostNcDestroy(), and the object is not touched after it, so an
    // override may delete the object there.
    if (auto* obj = static_cast<CWnd*>(detached)) {
        obj->m_hWnd = nullptr;
        obj->PostNcDestroy();
    }
}

}  // namespace

void platform::gui::DestroyHandle(HWND h) { DestroyRecord(h, &WindowGone); }

CWnd* platform::gui::AttachedTo(HWND h)
{
    WindowRecord* r = RecordOf(h);
    return r ? static_cast<CWnd*>(r->pWnd) : nullptr;
}

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::~CWnd()
{
    WindowRecord* r = Rec(this);
    if (r && r->pWnd == this) {
        // The record owns this object through a unique_ptr; letting go of it here keeps the record
        // from deleting the object a second time.
        if (r->plain.get() == this) {
            r->plain.release();
            r->pWnd = nullptr;
        } else if (r->parent) {
            // A control member of a dialog: the dialog's window goes with the dialog.
            r->pWnd = nullptr;
        } else {
            // Detached first, so that a lookup by handle during the teardown does not find this
            // half-destroyed object.
            r->pWnd = nullptr;
            DestroyHandle(m_hWnd);
        }
    }
}

CWnd* CWnd::FromHandle(HWND h)
{
    WindowRecord* r = RecordOf(h);
    if (!r)
        return nullptr;
    if (r->pWnd)
        return static_cast<CWnd*>(r->pWnd);
    // A window with no object attached gets a plain CWnd on the first request. The record owns it
    // and later calls return the same one, so callers must not delete it or keep it beyond the
    // window's life.
    if (!r->plain) {
        auto plain = std::make_unique<CWnd>();
        plain->m_hWnd = h;
        r->plain = std::move(plain);
    }
    return static_cast<CWnd*>(r->plain.get());
}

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

// Parts the object from its window without ending either. With the record's pointer cleared, the
// destructor no longer destroys the window, and FromHandle() falls back to a plain object.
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
    // Copied because the WM_DESTROY handler may detach or delete this object; after the message
    // only the local handle is used. The message goes out before DestroyHandle(), while the
    // window's record is still there.
    HWND h = m_hWnd;
    if (!RecordOf(h))
        return FALSE;
    SendMessage(WM_DESTROY);
    DestroyHandle(h);
    return TRUE;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!Rec(this))
        return 0;
    // Default() finds the message being handled through InnermostMessage(), and compares its
    // window with its own before using it.
    CurrentMessage current({m_hWnd, message, wParam, lParam});
    // The handler may destroy this object: nothing after it touches this.
    return WindowProc(message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    // Commands go by OnCommand() alone and never reach the message lookup below. A handled one
    // answers 1; an unhandled one returns FALSE, so that WindowProc() passes it to
    // DefWindowProc().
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
        // The control's reflected handler goes first; if it has none, this window's own message
        // map gets its turn.
        if (CWnd* c = AttachedTo(ctl))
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
    if (message == WM_CLOSE) {
        // Closing destroys the window unless a WM_CLOSE handler keeps the message from getting
        // here. The object may be gone afterwards, hence the immediate return.
        DestroyWindow();
        return 0;
    }
    return DefaultProcessing(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default()
{
    const MSG* current = InnermostMessage();
    if (!current || current->hwnd != m_hWnd)
        return 0;
    // A copy: the default processing may send messages of its own.
    MSG msg = *current;
    return DefWindowProc(msg.message, msg.wParam, msg.lParam);
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // The low word is the command's id and the high word its notification code: 0x00010005 is id 5
    // with code 1. With a control's handle in lParam, the control's own object is asked first, and
    // if it handles the notification OnCmdMsg() is not called.
    UINT nID = LOWORD(wParam);
    int nCode = HIWORD(wParam);
    HWND ctl = reinterpret_cast<HWND>(lParam);
    if (ctl) {
        if (CWnd* c = AttachedTo(ctl)) {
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
        // Reflected commands are looked up with id 0, so a control's entry depends on the
        // notification code and not on its own id. Finding an entry counts as handled: the
        // handler's result is dropped and pResult stays as it was.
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

LRESULT SendMessage(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    // FromHandle() supplies a plain object where none is attached, so such a window still gets the
    // default processing.
    CWnd* o = CWnd::FromHandle(h);
    return o ? o->SendMessage(message, wParam, lParam) : 0;
}

BOOL PostMessage(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    // TRUE means queued, not handled. The parameters travel as bare numbers, so whatever lParam
    // points to must still exist when the queue runs.
    if (!RecordOf(h))
        return FALSE;
    // A window that has gone by then gets nothing.
    PostTask([h, message, wParam, lParam] {
        if (RecordOf(h))
            ::SendMessage(h, message, wParam, lParam);
    });
    return TRUE;
}

void BroadcastToTopLevelWindows(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A handler may destroy windows further along in the list, so each handle is looked up again
    // just before its turn.
    for (HWND h : TopLevelWindows())
        if (RecordOf(h))
            ::SendMessage(h, message, wParam, lParam);
}

void CWnd::SetWindowText(const std::string& text)
{
    // The text's pointer is good only for the length of this synchronous call; a handler that
    // needs the text later has to copy it.
    if (m_hWnd)
        SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

int CWnd::GetWindowTextLength() const { return CharacterCount(GetWindowText()); }

CWnd* CWnd::GetDlgItem(int nID) const
{
    HWND c = ChildWithId(m_hWnd, nID);
    return c ? FromHandle(c) : nullptr;
}

int CWnd::GetDlgItemText(int nID, std::string& text) const
{
    // A missing item gives empty text and 0. The result counts characters as GetWindowTextLength()
    // does, so it can be smaller than text.size().
    CWnd* c = GetDlgItem(nID);
    text = c ? c->GetWindowText() : std::string();
    return CharacterCount(text);
}

void CWnd::SetDlgItemText(int nID, const std::string& text)
{
    if (CWnd* c = GetDlgItem(nID))
        c->SetWindowText(text);
}

void CWnd::CheckDlgButton(int nIDButton, UINT nCheck)
{
    if (CWnd* c = GetDlgItem(nIDButton))
        WndSetCheck(c->m_hWnd, nCheck);
}

UINT CWnd::IsDlgButtonChecked(int nIDButton) const
{
    CWnd* c = GetDlgItem(nIDButton);
    // A missing item reads as unchecked, which the caller cannot tell from a cleared button.
    return c ? WndCheck(c->m_hWnd) : BST_UNCHECKED;
}

CWnd* CWnd::SetFocus()
{
    CWnd* old = GetFocus();
    WndFocus(m_hWnd);
    return old;
}

CWnd* CWnd::SetCapture()
{
    // Read before TakeCapture() changes it, since the caller is given the previous holder;
    // SetFocus() keeps the same order.
    CWnd* old = GetCapture();
    TakeCapture(m_hWnd, GetWidget());
    return old;
}

CWnd* CWnd::GetCapture() { return FromHandle(CaptureWindow()); }

CFont* CWnd::GetFont() const
{
    // Asked by message, so a window's own WM_GETFONT handler can answer. The const_cast is there
    // because SendMessage() is not const.
    return m_hWnd ? CFont::FromHandle(reinterpret_cast<HFONT>(const_cast<CWnd*>(this)->SendMessage(WM_GETFONT))) : nullptr;
}
