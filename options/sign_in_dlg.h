// "Finish signing in in your browser": waits for the browser's answer to a sign-in
// that has begun, with Cancel and a time limit.
#pragma once

#include <chrono>
#include <string>

#include "mail/oauth_sign_in.h"
#include "platform/wnd.h"

class CSignInDlg : public CDialog {
public:
    CSignInDlg(COAuthSignIn& signIn, CWnd* pParent = nullptr);

    // After DoModal: signed in, and what to tell (the reason when not).
    bool SignedIn() const { return m_bSignedIn; }
    const std::string& Result() const { return m_strResult; }

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;
    void OnTimer(UINT_PTR nIDEvent);

    COAuthSignIn& m_signIn;
    bool m_bSignedIn = false;
    std::string m_strResult;
    std::chrono::steady_clock::time_point m_end;

    DECLARE_MESSAGE_MAP()
};
