// The Server Settings page: the Post Server, its security and the login.
#pragma once

#include <string>

#include "platform/combobox.h"
#include "platform/propsheet.h"
#include "platform/wnd.h"

class CSettings3 : public CPropertyPage {
public:
    CSettings3();
    ~CSettings3() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    // A Post Server that is no address keeps the page forward, with a word why.
    BOOL OnKillActive() override;
    void OnOK() override;
    // A login needs TLS: with Security "None" the login fields are off, and say so.
    void OnSecurityChange();
    void ShowLoginState();

    CComboBox m_comboSecurity;
    CEdit m_editPassword;

    DECLARE_MESSAGE_MAP()
};
