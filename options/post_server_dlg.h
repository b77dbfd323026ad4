// Asks for the Post Server when the profile has none.
#pragma once

#include <string>

#include "mail/smtp_session.h"  // PostServerProblem
#include "platform/wnd.h"
#include "res/rc/wendlow.h"

class CPostServerDlg : public CDialog {
public:
    explicit CPostServerDlg(CWnd* pParent = nullptr);

protected:
    CEdit m_editServer;

    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    DECLARE_MESSAGE_MAP()
};
