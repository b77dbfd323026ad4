// Asks for the Post Server when the profile has none.
#pragma once

#include <string>

#include "platform/wnd.h"
#include "res/rc/wendlow.h"

// What is wrong with a Post Server as typed, in a line or two for the user; empty when
// it is one: "host" or "host:port" (an IPv6 literal in brackets), no blank inside the
// name, a port from 1 to 65535. The prompt and the Server Settings page refuse it
// then, before anything is stored.
std::string PostServerProblem(const std::string& server);

class CPostServerDlg : public CDialog {
public:
    explicit CPostServerDlg(CWnd* pParent = nullptr);

protected:
    CEdit m_editServer;

    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    DECLARE_MESSAGE_MAP()
};
