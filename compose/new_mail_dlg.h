// The "New EMail" composer: one plain-text message, sent through the Post Server of
// the profile. Its combo boxes offer and complete the names, addresses and subjects
// used before. The Address field takes one address or a list; Cc and Bcc lines show
// on request; files can be attached (a button, a drop, a link); a line under the
// body says what a send is doing, and Close or Escape gives a send up.
#pragma once

#include <string>
#include <vector>

#include "compose/completing_combo.h"
#include "compose/draft.h"
#include "mail/mailto.h"
#include "platform/listbox.h"
#include "platform/wnd.h"

class CNewMailDlg : public CDialog {
public:
    explicit CNewMailDlg(CWnd* pParent = nullptr);
    ~CNewMailDlg() override;

    // The composer opened last of those still open; null when none is.
    static CNewMailDlg* Latest();
    // The next composer to open is filled in from request (a link, --compose's
    // options, files dropped on the icon).
    static void QueueRequest(ComposeRequest request);

    // An attached file as the list shows it.
    struct AttachedFile {
        std::string path;
        unsigned long long nSize = 0;
        bool bFromLink = false;  // named by a link: marked, and sent only on the user's own Send
    };
    // Adds a file after checking it; FALSE with the reason on the composer's line.
    BOOL AttachFile(const std::string& path, bool bFromLink = false);
    const std::vector<AttachedFile>& GetAttachments() const { return m_files; }
    // Shows the Cc and Bcc lines, making room for them.
    void ShowCopyLines();
    // The composer's line under the body (empty: hidden).
    std::string GetStatusText() const { return m_strStatus; }

    CButton m_btnSend;
    CButton m_btnClose;
    CEdit m_editBody;
    CCompletingCombo m_comboAddress;
    CCompletingCombo m_comboSubject;
    CCompletingCombo m_comboTo;
    CCompletingCombo m_comboCc;
    CCompletingCombo m_comboBcc;
    CListBox m_listFiles;
    // The offer of a kept draft: its text, "Restore", "Discard".
    CStatic m_staticDraft;
    CButton m_btnRestore;
    CButton m_btnDiscard;

    // The fields as a draft, and back; a new field of the composer goes into both.
    CDraft CollectDraft() const;
    void FillFromDraft(const CDraft& draft);
    // Something worth keeping was typed: a subject or a message (or files attached).
    BOOL HoldsTypedText() const;
    // The draft is written now, whatever the timer's state.
    void SaveDraftNow();
    // The composer's own draft (tests read where it went).
    const CDraftFile& Draft() const { return m_draft; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    // "Send": checks every address and file, writes the history, then sends; failures
    // are shown and keep every field.
    void OnOK() override;
    // Close, Escape and the close box keep typed text as a draft for the next
    // composer; while a send runs they give the send up instead.
    void OnCancel() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    void OnSize(UINT nType, int cx, int cy);
    void OnKillFocusAddress();
    void OnKillFocusSubject();
    void OnKillFocusTo();
    void OnSelChangeTo();
    void OnKillFocusCc();
    void OnKillFocusBcc();
    void OnEditChangeSubject();
    void OnShowCopies();
    void OnAttach();
    LRESULT OnDropFiles(WPARAM wParam, LPARAM lParam);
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

    DECLARE_MESSAGE_MAP()

private:
    void ApplyRequest(const ComposeRequest& request);
    void RemoveSelectedFile();
    void RefreshFileList();
    void SetStatus(const std::string& text);
    // Places the controls for the window's size and what is shown; grows the window
    // by what was added when bGrow.
    void Layout(bool bGrow);
    // The address last sent to under the To field's name, into an Address field that
    // is empty or still holds the one filled in before.
    void FillAddressFromName();
    void RememberSentTo(const std::string& name, const std::string& address);
    std::string SizeText(unsigned long long n) const;

    std::vector<AttachedFile> m_files;
    std::string m_strStatus;
    std::string m_strFilledAddress;
    bool m_bCopyLines = false;
    bool m_bSending = false;
    bool m_bCancelSend = false;
    // What the controls' places were in the template, in pixels, and the client
    // size then: the layout starts from them.
    struct Place {
        int id;
        CRect rect;
    };
    std::vector<Place> m_places;
    CSize m_templateClient{};
    int m_nAddedHeight = 0;  // what the window grew by for the parts shown
};
