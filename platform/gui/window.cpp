// CWnd: attaching objects to windows, text, visibility, dialog items, focus,
// capture, geometry and fonts.
#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "platform/gui/window_internal.h"
#include "platform/winapp.h"

namespace platform::gui {
namespace {

HWND g_capture = nullptr;

}  // namespace

void BringToFront(QWidget* w)
{
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        w->raise();
    w->activateWindow();
}

HWND CaptureWindow() { return g_capture; }

}  // namespace platform::gui

using namespace platform::gui;

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)

END_MESSAGE_MAP()

CWnd::CWnd() = default;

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

int CWnd::GetWindowTextLength() const { return static_cast<int>(QString::fromStdString(GetWindowText()).size()); }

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
    HWND c = ChildWithId(m_hWnd, nID);
    return c ? FromHandle(c) : nullptr;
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

void MessageBeep(UINT) { QApplication::beep(); }
