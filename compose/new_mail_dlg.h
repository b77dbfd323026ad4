// The "New EMail" composer: one plain-text message to one recipient, sent through
// the Post Server of the profile. Its three combo boxes offer and complete the names,
// addresses and subjects used before.
#pragma once

#include "compose/completing_combo.h"
#include "platform/wnd.h"

class CNewMailDlg : public CDialog {
public:
    explicit CNewMailDlg(CWnd* pParent = nullptr);
    ~CNewMailDlg() override;

    // The composer opened last of those still open; null when none is.
    static CNewMailDlg* Latest();

    CButton m_btnSend;
    CButton m_btnClose;
    CEdit m_editBody;
    CCompletingCombo m_comboAddress;
    CCompletingCombo m_comboSubject;
    CCompletingCombo m_comboTo;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    // "Send": writes the history, then sends; failures are shown and keep every field.
    void OnOK() override;

    void OnSize(UINT nType, int cx, int cy);
    void OnKillFocusAddress();
    void OnKillFocusSubject();
    void OnKillFocusTo();
    void OnEditChangeSubject();

    DECLARE_MESSAGE_MAP()
};
