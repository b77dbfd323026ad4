// The Advanced page: closing the composer after a send, deleting its history,
// starting at login, and keeping what cannot be sent now in the Outbox.
#pragma once

#include <string>

#include "platform/propsheet.h"
#include "platform/wnd.h"

class CSettings2 : public CPropertyPage {
public:
    CSettings2();
    ~CSettings2() override;

    // Options "Close" as edited: 1 (box checked) closes the composer after a send.
    int m_nClose;
    // 1: the desktop starts Wendlow at login (its autostart entry is there).
    int m_nStartAtLogin;
    // Options "Keep In Outbox": 1 keeps a message the composer cannot send now
    // without asking.
    int m_nKeepInOutbox;

private:
    int m_nStartedAtLogin;  // as found when the page was shown
    int m_nKeptInOutbox;    // likewise

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnDeleteHistory();
    void OnCloseAfterSend();
    // The autostart entry: this program, resident, at login.
    static std::string AutostartEntry();

    DECLARE_MESSAGE_MAP()
};
