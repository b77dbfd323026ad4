#include "tray/tray_notify_icon.h"

#include <cstring>

#include "platform/menu.h"

UINT g_nTaskbarCreatedMsg = ::RegisterWindowMessage("TaskbarCreated");

CTrayNotifyIcon::CTrayNotifyIcon() = default;

CTrayNotifyIcon::~CTrayNotifyIcon()
{
    if (m_pRevivalWnd) {
        m_pRevivalWnd->SendMessage(WM_CLOSE);  // the frame deletes itself
        m_pRevivalWnd = nullptr;
    }
    Uninstall();
}

BOOL CTrayNotifyIcon::Install(CWnd* pOwnerWnd, UINT uID, const char* pszTooltip, HICON hIcon, UINT nCallbackMessage)
{
    m_pRevivalWnd = new CTrayRessurectionWnd(this);
    if (!m_pRevivalWnd->Create(nullptr, "CTrayNotifyIcon Resurrection Notification Window", WS_OVERLAPPEDWINDOW & ~WS_VISIBLE,
                               CFrameWnd::rectDefault, nullptr, nullptr, 0, nullptr)) {
        m_pRevivalWnd = nullptr;  // a failed frame has deleted itself
        return FALSE;
    }

    m_pOwnerWnd = pOwnerWnd;

    m_iconData = NOTIFYICONDATA{};
    m_iconData.cbSize = NOTIFYICONDATA_V1_SIZE;
    m_iconData.hWnd = pOwnerWnd ? pOwnerWnd->m_hWnd : nullptr;
    m_iconData.uID = uID;
    m_iconData.uCallbackMessage = nCallbackMessage;
    m_iconData.hIcon = hIcon;
    m_iconData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    // Longer tooltips are cut to what the record holds.
    std::strncpy(m_iconData.szTip, pszTooltip ? pszTooltip : "", sizeof m_iconData.szTip - 1);

    // Hosts that draw the menu themselves get the popup's items before the icon shows.
    CMenu menu;
    if (m_iconData.hWnd && menu.LoadMenu(LOWORD(uID)))
        if (CMenu* pSubMenu = menu.GetSubMenu(0)) {
            pSubMenu->SetDefaultItem(0, TRUE);
            platform::SetNotifyIconMenu(m_iconData.hWnd, uID, *pSubMenu);
        }

    m_bInstalled = Shell_NotifyIcon(NIM_ADD, &m_iconData);
    return m_bInstalled;
}

BOOL CTrayNotifyIcon::Withdraw()
{
    if (m_bWithdrawn)
        return m_bWithdrawn;
    m_iconData.uFlags = NIF_ICON;
    BOOL result = Shell_NotifyIcon(NIM_DELETE, &m_iconData);
    m_bWithdrawn = TRUE;
    return result;
}

BOOL CTrayNotifyIcon::Reinstate()
{
    if (!m_bWithdrawn)
        return FALSE;
    // Withdraw cut the flags down to NIF_ICON; without setting all three again the icon would
    // return with no callback message and no tooltip.
    m_iconData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    BOOL result = Shell_NotifyIcon(NIM_ADD, &m_iconData);
    m_bWithdrawn = FALSE;
    return result;
}

BOOL CTrayNotifyIcon::SetTooltipText(const char* pszTooltip)
{
    std::memset(m_iconData.szTip, 0, sizeof m_iconData.szTip);
    std::strncpy(m_iconData.szTip, pszTooltip ? pszTooltip : "", sizeof m_iconData.szTip - 1);
    if (!m_bInstalled || m_bWithdrawn)
        return FALSE;
    m_iconData.uFlags = NIF_TIP;
    return Shell_NotifyIcon(NIM_MODIFY, &m_iconData);
}

void CTrayNotifyIcon::Uninstall()
{
    if (!m_bInstalled)
        return;
    m_iconData.uFlags = 0;
    Shell_NotifyIcon(NIM_DELETE, &m_iconData);
    m_bInstalled = FALSE;
}

// The shell passes the icon's identifier in wParam and the mouse message in lParam.
LRESULT CTrayNotifyIcon::HandleCallback(WPARAM wParam, LPARAM lParam)
{
    if (wParam != m_iconData.uID)
        return 0;

    CMenu menu;
    if (!menu.LoadMenu(LOWORD(m_iconData.uID)))
        return 0;
    CMenu* pSubMenu = menu.GetSubMenu(0);
    if (!pSubMenu) {
        menu.DestroyMenu();
        return 0;
    }

    if (lParam == WM_RBUTTONUP) {
        pSubMenu->SetDefaultItem(0, TRUE);
        CPoint pos;
        GetCursorPos(&pos);
        // Unless the owner is in the foreground, the menu would stay open when the user clicks
        // elsewhere.
        if (m_pOwnerWnd)
            m_pOwnerWnd->SetForegroundWindow();
        pSubMenu->TrackPopupMenu(0, pos.x, pos.y, m_pOwnerWnd, nullptr);
    } else if (lParam == WM_LBUTTONDBLCLK) {
        // A double click sends the first item's command, the same item the right-click menu marks
        // as default.
        if (m_pOwnerWnd)
            m_pOwnerWnd->SendMessage(WM_COMMAND, pSubMenu->GetMenuItemID(0), 0);
    }

    menu.DestroyMenu();
    return 1;
}

BEGIN_MESSAGE_MAP(CTrayRessurectionWnd, CFrameWnd)
    ON_REGISTERED_MESSAGE(g_nTaskbarCreatedMsg, OnTaskbarRestart)
END_MESSAGE_MAP()

CTrayRessurectionWnd::CTrayRessurectionWnd(CTrayNotifyIcon* pTrayIcon) : m_pTrayIcon(pTrayIcon) {}

LRESULT CTrayRessurectionWnd::OnTaskbarRestart(WPARAM, LPARAM)
{
    // An icon withdrawn on purpose stays hidden after a taskbar restart. Otherwise Withdraw must
    // run first, because Reinstate does nothing until m_bWithdrawn is set.
    if (m_pTrayIcon && !m_pTrayIcon->m_bWithdrawn) {
        m_pTrayIcon->Withdraw();
        m_pTrayIcon->Reinstate();
    }
    return 0;
}
