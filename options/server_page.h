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
    // OAuth 2.0: the state line and the buttons for the page's user and provider.
    void OnSignInKindChange();
    void OnSignIn();
    void OnSignOut();
    void OnForgetPassword();
    void UpdateSignInState();
    // The settings as the page's fields hold them now.
    struct ServerSettings PageSettings();
    // Provider "Other" as the page's fields give it, over what the profile holds.
    struct OAuthProvider PageProvider();
    bool OtherShown();

    CComboBox m_comboSecurity;
    CEdit m_editPassword;
    CComboBox m_comboSignIn;
    CComboBox m_comboProvider;
    bool m_bPasswordStored = false;
    bool m_bSignedIn = false;

    DECLARE_MESSAGE_MAP()
};
