// The "New EMail" composer: one plain-text message to one recipient, sent through
// the Post Server of the profile. Its three combo boxes offer and complete the names,
// addresses and subjects used before.
#pragma once

#include "compose/completing_combo.h"
#include "compose/draft.h"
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
    // The offer of a kept draft: its text, "Restore", "Discard".
    CStatic m_staticDraft;
    CButton m_btnRestore;
    CButton m_btnDiscard;

    // The fields as a draft, and back; a new field of the composer goes into both.
    CDraft CollectDraft() const;
    void FillFromDraft(const CDraft& draft);
    // Something worth keeping was typed: a subject or a message.
    BOOL HoldsTypedText() const;
    // The draft is written now, whatever the timer's state.
    void SaveDraftNow();
    // The composer's own draft (tests read where it went).
    const CDraftFile& Draft() const { return m_draft; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    // "Send": writes the history, then sends; failures are shown and keep every field.
    void OnOK() override;
    // Close, Escape and the close box keep typed text as a draft for the next composer.
    void OnCancel() override;

    void OnSize(UINT nType, int cx, int cy);
    void OnKillFocusAddress();
    void OnKillFocusSubject();
    void OnKillFocusTo();
    void OnEditChangeSubject();
    void OnFieldChange();
    void OnTimer(UINT_PTR nIDEvent);
    void OnRestoreDraft();
    void OnDiscardDraft();

    // Offers the newest draft no open composer holds, on the line over the message.
    void OfferKeptDraft();
    void ShowDraftLine(BOOL bShow);

    CDraftFile m_draft;
    CDraftFile m_offered;
    CDraft m_offeredDraft;
    BOOL m_bDraftDue = FALSE;
    std::string m_strSent;  // the fields as they were sent, while they still show
    CRect m_rectBody;

    DECLARE_MESSAGE_MAP()
};
