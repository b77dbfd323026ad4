// The program's main window: never shown; it owns the notification-area icon,
// receives the icon's callbacks and menu commands, and its closing ends the program.
#pragma once

#include "platform/wnd.h"
#include "res/rc/wendlow.h"
#include "tray/tray_notify_icon.h"

constexpr UINT WM_TRAYCALLBACK = WM_USER + 100;

class CMainFrame : public CFrameWnd {
public:
    CMainFrame();
    ~CMainFrame() override;

protected:
    CTrayNotifyIcon m_trayIcon;

    int OnCreate(LPCREATESTRUCT lpCreateStruct);
    LRESULT OnTrayCallback(WPARAM wParam, LPARAM lParam);
    void OnOptions();
    void OnSendEmail();
    DECLARE_MESSAGE_MAP()
};
