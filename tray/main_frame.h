// The program's main window: never shown; it owns the notification-area icon,
// receives the icon's callbacks and menu commands, and its closing ends the program.
// In the resident program it also runs the Outbox: when a message is kept, when the
// back-off ends, when the network comes back, and on "Send Now"; it tells the user
// through desktop notifications and the icon's tooltip.
#pragma once

#include <cstddef>

#include "platform/wnd.h"
#include "res/rc/wendlow.h"
#include "tray/tray_notify_icon.h"

constexpr UINT WM_TRAYCALLBACK = WM_USER + 100;
// The Outbox's folder changed (a message kept, sent or deleted, by anyone).
constexpr UINT WM_OUTBOX_CHANGED = WM_USER + 101;
// NetworkManager's state changed; wParam: platform::NetworkState.
constexpr UINT WM_NETWORK_STATE = WM_USER + 102;
// A notification was clicked; wParam: its slot.
constexpr UINT WM_NOTIFICATION_CLICKED = WM_USER + 103;

class CMainFrame : public CFrameWnd {
public:
    CMainFrame();
    ~CMainFrame() override;

    // The resident program's part: watches the Outbox and the network, and runs
    // what waits. A command-line send's window never starts it.
    void StartOutbox();

protected:
    CTrayNotifyIcon m_trayIcon;

    int OnCreate(LPCREATESTRUCT lpCreateStruct);
    LRESULT OnTrayCallback(WPARAM wParam, LPARAM lParam);
    void OnOptions();
    void OnSendEmail();
    void OnOutbox();
    void OnSendNow();
    void OnTimer(UINT_PTR nIDEvent);
    LRESULT OnOutboxChanged(WPARAM wParam, LPARAM lParam);
    LRESULT OnNetworkState(WPARAM wParam, LPARAM lParam);
    LRESULT OnNotificationClicked(WPARAM wParam, LPARAM lParam);

    // Counts what waits, shows it in the tooltip, tells of newly kept messages and
    // sets the timer for the next automatic run.
    void RefreshOutbox();
    // One run; bNow: the user asked, or the network came back (the back-off is
    // passed over; only the user's ends a pause).
    void RunOutboxNow(bool bNow, bool bUserAsked);

    bool m_bOutbox = false;
    bool m_bRunning = false;
    std::size_t m_nWaiting = 0;
    bool m_bPaused = false;
    DECLARE_MESSAGE_MAP()
};
