// The Outbox window: each waiting message with its recipients, subject, time, the
// last reason it did not go and when it is tried next ("Send Now", "Delete"), and
// below them the Unsent ones with the server's reply ("Send Again", "Delete").
#pragma once

#include <string>
#include <vector>

#include "mail/outbox.h"
#include "platform/listctrl.h"
#include "platform/wnd.h"

class COutboxDlg : public CDialog {
public:
    explicit COutboxDlg(CWnd* pParent = nullptr);
    ~COutboxDlg() override;

    // The window open now, or null.
    static COutboxDlg* Open();
    // Reads the Outbox again: after a run, or when its folder changed.
    void Refresh();

    CListCtrl m_listWaiting;
    CListCtrl m_listUnsent;
    CStatic m_staticStatus;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    // "Send Now" goes to the main window, which runs the Outbox and tells what came
    // of it; without one the window runs it itself.
    void OnSendNow();
    void OnDelete();
    void OnSendAgain();
    void OnDeleteUnsent();

    std::vector<std::string> m_waitingIds;
    std::vector<std::string> m_unsentIds;

    DECLARE_MESSAGE_MAP()
};
