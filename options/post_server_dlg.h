// Asks for the Post Server when the profile has none.
#pragma once

#include "platform/wnd.h"

constexpr UINT IDD_POST_SERVER = 140;
constexpr int IDC_POST_SERVER = 1027;

class CPostServerDlg : public CDialog {
public:
    explicit CPostServerDlg(CWnd* pParent = nullptr);

protected:
    CEdit m_editServer;

    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    DECLARE_MESSAGE_MAP()
};
