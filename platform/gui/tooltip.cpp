/*
 * Shows tips for rectangles within windows, through QToolTip and a single-shot timer. Mouse and
 * key messages have to be handed to RelayEvent, which finds the tool under the pointer and starts
 * the timer; when it fires, the tip goes up and its text is kept in shown. That string doubles as
 * the state: while it is empty no tip counts as up, and leaving the tool or a press empties it
 * again.
 */
#include "platform/tooltip.h"

#include <QGuiApplication>
#include <QTimer>
#include <QToolTip>
#include <vector>

#include "platform/gui/records.h"

using platform::gui::WindowRecord;

struct CToolTipCtrl::Impl {
    struct Tool {
        HWND hwnd;
        UINT id;
        std::string text;
        CRect rect;
    };
    std::vector<Tool> tools;
    HWND parent = nullptr;
    QTimer timer;
    const Tool* pending = nullptr;
    QPoint pendingPos;
    std::string shown;
};

CToolTipCtrl::CToolTipCtrl() : m_impl(std::make_unique<Impl>())
{
    m_impl->timer.setSingleShot(true);
    m_impl->timer.setInterval(500);
    QObject::connect(&m_impl->timer, &QTimer::timeout, [this] {
        const Impl::Tool* t = m_impl->pending;
        WindowRecord* r = t ? platform::gui::RecordOf(t->hwnd) : nullptr;
        if (!r || !r->widget)
            return;
        m_impl->shown = t->text;
        // The offscreen platform gets no popup, but shown is already set, so GetShownText() still
        // reports the tip there.
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            QToolTip::showText(m_impl->pendingPos, QString::fromStdString(t->text), r->widget);
    });
}

CToolTipCtrl::~CToolTipCtrl() { DestroyWindow(); }

BOOL CToolTipCtrl::Create(CWnd* pParentWnd, DWORD)
{
    m_impl->parent = pParentWnd ? pParentWnd->m_hWnd : nullptr;
    // The parent's handle stands in as this control's own and marks it as created; DestroyWindow()
    // clears it and leaves the parent's window alone.
    m_hWnd = m_impl->parent;
    return m_hWnd != nullptr;
}

BOOL CToolTipCtrl::AddTool(CWnd* pWnd, const std::string& text, LPCRECT lpRectTool, UINT nIDTool)
{
    if (!pWnd || !pWnd->m_hWnd)
        return FALSE;
    // Without a rectangle, the client area as it is at this moment is stored; resizing the window
    // later does not change it.
    CRect r;
    if (lpRectTool)
        r = *lpRectTool;
    else
        pWnd->GetClientRect(&r);
    m_impl->tools.push_back({pWnd->m_hWnd, nIDTool, text, r});
    return TRUE;
}

void CToolTipCtrl::UpdateTipText(const std::string& text, CWnd* pWnd, UINT nIDTool)
{
    for (auto& t : m_impl->tools)
        if (pWnd && t.hwnd == pWnd->m_hWnd && t.id == nIDTool)
            t.text = text;
}

void CToolTipCtrl::RelayEvent(MSG* pMsg)
{
    if (!pMsg)
        return;
    const Impl::Tool* hit = nullptr;
    // The halves are read as signed 16-bit values, since the pointer can be left of or above the
    // window: a low word of 0xFFFB is x = -5, not 65531.
    CPoint p(static_cast<std::int16_t>(LOWORD(static_cast<std::uintptr_t>(pMsg->lParam))),
             static_cast<std::int16_t>(HIWORD(static_cast<std::uintptr_t>(pMsg->lParam))));
    // The loop runs to the end, so where rectangles overlap the tool added last wins.
    for (const auto& t : m_impl->tools)
        if (t.hwnd == pMsg->hwnd && t.rect.PtInRect(p))
            hit = &t;
    if (pMsg->message == WM_MOUSEMOVE && hit) {
        // Until the tip is up, each move refreshes the position but leaves a running timer alone,
        // so the 500 ms count from the first move, not the last.
        if (m_impl->pending != hit || m_impl->shown.empty()) {
            m_impl->pending = hit;
            WindowRecord* r = platform::gui::RecordOf(hit->hwnd);
            QWidget* w = r ? r->widget.data() : nullptr;
            m_impl->pendingPos = w ? w->mapToGlobal(QPoint(p.x, p.y + 20)) : QPoint();
            if (m_impl->shown.empty() && !m_impl->timer.isActive())
                m_impl->timer.start();
        }
        return;
    }
    if (pMsg->message == WM_MOUSEMOVE || pMsg->message == WM_LBUTTONDOWN || pMsg->message == WM_RBUTTONDOWN ||
        pMsg->message == WM_KEYDOWN) {
        // Leaving the tool, or any press, takes the tip away.
        m_impl->timer.stop();
        m_impl->pending = nullptr;
        if (!m_impl->shown.empty()) {
            m_impl->shown.clear();
            QToolTip::hideText();
        }
    }
}

BOOL CToolTipCtrl::DestroyWindow()
{
    if (!m_hWnd)
        return FALSE;
    m_impl->timer.stop();
    if (!m_impl->shown.empty())
        QToolTip::hideText();
    m_impl->shown.clear();
    m_impl->tools.clear();
    m_hWnd = nullptr;
    return TRUE;
}

std::string CToolTipCtrl::GetShownText() const { return m_impl->shown; }
