// One icon in the desktop's notification area on behalf of an owner window: its
// mouse actions become the icon menu's commands, and it puts itself back when the
// desktop's tray host is re-created.
#pragma once

#include "platform/shellapi.h"
#include "platform/wnd.h"

class CTrayRessurectionWnd;

// The registered "TaskbarCreated" message, known before any window exists.
extern UINT g_nTaskbarCreatedMsg;

class CTrayNotifyIcon : public CObject {
public:
    CTrayNotifyIcon();
    ~CTrayNotifyIcon() override;
    CTrayNotifyIcon(const CTrayNotifyIcon&) = delete;
    CTrayNotifyIcon& operator=(const CTrayNotifyIcon&) = delete;

    // The identifier also names the menu resource whose first popup is the icon's menu.
    BOOL Install(CWnd* pOwnerWnd, UINT uID, const char* pszTooltip, HICON hIcon, UINT nCallbackMessage);
    BOOL Withdraw();
    BOOL Reinstate();
    void Uninstall();
    // A new tooltip, kept for the icon's return after a host restart too.
    BOOL SetTooltipText(const char* pszTooltip);
    // 1 when the callback was for this icon and its menu could be loaded.
    virtual LRESULT HandleCallback(WPARAM wParam, LPARAM lParam);

protected:
    friend class CTrayRessurectionWnd;
    NOTIFYICONDATA m_iconData;
    BOOL m_bInstalled = FALSE;
    BOOL m_bWithdrawn = FALSE;
    CWnd* m_pOwnerWnd = nullptr;
    CTrayRessurectionWnd* m_pRevivalWnd = nullptr;
};

// Hidden companion of an icon: hears the "TaskbarCreated" broadcast.
class CTrayRessurectionWnd : public CFrameWnd {
public:
    explicit CTrayRessurectionWnd(CTrayNotifyIcon* pTrayIcon);
    LRESULT OnTaskbarRestart(WPARAM, LPARAM);

protected:
    CTrayNotifyIcon* m_pTrayIcon;
    DECLARE_MESSAGE_MAP()
};
