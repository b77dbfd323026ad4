#include "compose/new_mail_dlg.h"

#include <ctime>
#include <string>
#include <vector>

#include "compose/history.h"
#include "mail/deliver.h"
#include "mail/outbox.h"
#include "platform/winapp.h"
#include "res/rc/compose.h"
#include "res/settings.h"

BEGIN_MESSAGE_MAP(CNewMailDlg, CDialog)
    ON_WM_SIZE()
    ON_CBN_KILLFOCUS(IDC_ADDRESS, OnKillFocusAddress)
    ON_CBN_KILLFOCUS(IDC_SUBJECT, OnKillFocusSubject)
    ON_CBN_KILLFOCUS(IDC_TO, OnKillFocusTo)
    ON_CBN_EDITCHANGE(IDC_SUBJECT, OnEditChangeSubject)
    ON_CBN_EDITCHANGE(IDC_TO, OnFieldChange)
    ON_CBN_EDITCHANGE(IDC_ADDRESS, OnFieldChange)
    ON_CONTROL(CBN_SELCHANGE, IDC_TO, OnFieldChange)
    ON_CONTROL(CBN_SELCHANGE, IDC_ADDRESS, OnFieldChange)
    ON_CONTROL(CBN_SELCHANGE, IDC_SUBJECT, OnFieldChange)
    ON_EN_CHANGE(IDC_BODY, OnFieldChange)
    ON_WM_TIMER()
    ON_BN_CLICKED(IDC_DRAFT_RESTORE, OnRestoreDraft)
    ON_BN_CLICKED(IDC_DRAFT_DISCARD, OnDiscardDraft)
END_MESSAGE_MAP()

CNewMailDlg::CNewMailDlg(CWnd* pParent) : CDialog(IDD_NEW_MAIL, pParent) {}

namespace {
// Composers open now, in the order they opened (each command opens its own).
std::vector<CNewMailDlg*> g_open;

// A change is written this long after it, however fast the typing goes on.
constexpr UINT_PTR DRAFT_TIMER = 1;
constexpr UINT DRAFT_DELAY_MS = 1000;

bool Blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// "04:12" today, "2 Jan 04:12" before.
std::string WhenSaved(long long savedAt)
{
    std::time_t then = static_cast<std::time_t>(savedAt), now = std::time(nullptr);
    std::tm t{}, n{};
    localtime_r(&then, &t);
    localtime_r(&now, &n);
    char text[32];
    bool today = t.tm_year == n.tm_year && t.tm_yday == n.tm_yday;
    std::strftime(text, sizeof text, today ? "%H:%M" : "%e %b %H:%M", &t);
    std::string s = text;
    return s.substr(s.find_first_not_of(' '));
}
}  // namespace

CNewMailDlg::~CNewMailDlg() { std::erase(g_open, this); }

CNewMailDlg* CNewMailDlg::Latest() { return g_open.empty() ? nullptr : g_open.back(); }

void CNewMailDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDOK, m_btnSend);
    DDX_Control(pDX, IDCANCEL, m_btnClose);
    DDX_Control(pDX, IDC_BODY, m_editBody);
    DDX_Control(pDX, IDC_ADDRESS, m_comboAddress);
    DDX_Control(pDX, IDC_SUBJECT, m_comboSubject);
    DDX_Control(pDX, IDC_TO, m_comboTo);
    DDX_Control(pDX, IDC_DRAFT_TEXT, m_staticDraft);
    DDX_Control(pDX, IDC_DRAFT_RESTORE, m_btnRestore);
    DDX_Control(pDX, IDC_DRAFT_DISCARD, m_btnDiscard);
}

BOOL CNewMailDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    g_open.push_back(this);
    HICON hIcon = LoadIcon(IDI_NEW_MAIL);
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(hIcon));
    LoadHistory(HISTORY_TO, m_comboTo);
    LoadHistory(HISTORY_ADDRESS, m_comboAddress);
    LoadHistory(HISTORY_SUBJECT, m_comboSubject);
    m_editBody.GetWindowRect(&m_rectBody);
    ScreenToClient(&m_rectBody);
    OfferKeptDraft();
    return TRUE;
}

CDraft CNewMailDlg::CollectDraft() const
{
    CDraft draft;
    draft.Set("To", m_comboTo.GetWindowText());
    draft.Set("Address", m_comboAddress.GetWindowText());
    draft.Set("Subject", m_comboSubject.GetWindowText());
    draft.Set("Body", m_editBody.GetWindowText());
    return draft;
}

void CNewMailDlg::FillFromDraft(const CDraft& draft)
{
    m_comboTo.SetWindowText(draft.Get("To"));
    m_comboAddress.SetWindowText(draft.Get("Address"));
    m_comboSubject.SetWindowText(draft.Get("Subject"));
    m_editBody.SetWindowText(draft.Get("Body"));
    OnEditChangeSubject();
}

BOOL CNewMailDlg::HoldsTypedText() const
{
    return !Blank(m_comboSubject.GetWindowText()) || !Blank(m_editBody.GetWindowText());
}

void CNewMailDlg::SaveDraftNow()
{
    KillTimer(DRAFT_TIMER);
    m_bDraftDue = FALSE;
    CDraft draft = CollectDraft();
    // A composer left open after a send still shows what went: that is no draft.
    if (HoldsTypedText() && draft.Serialize() != m_strSent)
        m_draft.Save(draft);  // a failed save keeps the text on screen, as before
    else
        m_draft.Remove();
}

void CNewMailDlg::OnFieldChange()
{
    // One timer for a burst of changes: the typing itself only sets a flag.
    if (m_bDraftDue || !m_hWnd)
        return;
    m_bDraftDue = TRUE;
    SetTimer(DRAFT_TIMER, DRAFT_DELAY_MS);
}

void CNewMailDlg::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent == DRAFT_TIMER)
        SaveDraftNow();
}

void CNewMailDlg::OnCancel()
{
    SaveDraftNow();
    m_draft.Keep();
    m_offered.Keep();
    CDialog::OnCancel();
}

void CNewMailDlg::OfferKeptDraft()
{
    m_offered.Keep();
    if (!CDraftFile::TakeKept(m_offered, m_offeredDraft)) {
        ShowDraftLine(FALSE);
        return;
    }
    std::string subject = m_offeredDraft.Get("Subject");
    std::string text = "Kept from " + WhenSaved(m_offered.SavedAt()) + (Blank(subject) ? "" : ": " + subject);
    m_staticDraft.SetWindowText(text);
    ShowDraftLine(TRUE);
}

void CNewMailDlg::ShowDraftLine(BOOL bShow)
{
    CRect body = m_rectBody;
    if (bShow) {
        CRect line;
        m_btnRestore.GetWindowRect(&line);
        ScreenToClient(&line);
        body.bottom = line.top - (line.Height() + 6) / 7;  // two dialog units above it
    }
    m_editBody.MoveWindow(&body);
    m_staticDraft.ShowWindow(bShow ? SW_SHOW : SW_HIDE);
    m_btnRestore.ShowWindow(bShow ? SW_SHOW : SW_HIDE);
    m_btnDiscard.ShowWindow(bShow ? SW_SHOW : SW_HIDE);
}

void CNewMailDlg::OnRestoreDraft()
{
    if (!m_offered.IsHeld())
        return;
    // What this composer holds already stays a draft of its own, offered next time.
    SaveDraftNow();
    m_draft.Keep();
    m_draft = std::move(m_offered);
    m_offered = CDraftFile();
    FillFromDraft(m_offeredDraft);
    m_offeredDraft = CDraft();
    KillTimer(DRAFT_TIMER);
    m_bDraftDue = FALSE;
    ShowDraftLine(FALSE);
    m_editBody.SetFocus();
}

void CNewMailDlg::OnDiscardDraft()
{
    m_offered.Remove();
    m_offeredDraft = CDraft();
    OfferKeptDraft();
    if (!m_staticDraft.IsWindowVisible())
        m_editBody.SetFocus();
}

void CNewMailDlg::OnOK()
{
    CWinApp* pApp = AfxGetApp();

    std::string strTo, strSubject, strBody, strAddress;
    m_comboTo.GetWindowText(strTo);
    m_comboSubject.GetWindowText(strSubject);
    m_editBody.GetWindowText(strBody);
    m_comboAddress.GetWindowText(strAddress);

    pApp->BeginWaitCursor();
    {
        // Before any connection, whatever comes of it.
        CHistorySave save;
        SaveHistory(HISTORY_TO, m_comboTo);
        SaveHistory(HISTORY_ADDRESS, m_comboAddress);
        SaveHistory(HISTORY_SUBJECT, m_comboSubject);
    }

    // Built anew for each use: a body is read once.
    auto submissionOf = [&] {
        Submission submission;
        submission.SetReturnPath(ProfileReturnAddress());
        submission.AddRecipient(RecipientKind::TO, strAddress, strTo);
        submission.subject = strSubject;
        // Only the message gets the appended text; the field keeps what was typed.
        submission.body = TextBody(strBody + ProfileAppendedText());
        return submission;
    };
    Outcome outcome = Deliver(submissionOf(), ServerSettings::FromProfile());
    if (outcome.step == Outcome::NONE) {
        // Sent: nothing is left to keep.
        KillTimer(DRAFT_TIMER);
        m_bDraftDue = FALSE;
        m_draft.Remove();
        m_strSent = CollectDraft().Serialize();
        if (settings::Read(settings::CLOSE) != 0)
            CDialog::OnOK();
    } else if (outcome.result == Outcome::TEMPORARY && VerdictOf(outcome) == OutboxVerdict::KEEP) {
        bool keep = settings::Read(settings::COMPOSER_KEEP) == 1 ||
                    AfxMessageBox(outcome.text + "\n\nKeep the message in the Outbox? It is sent as soon as the Post "
                                                 "Server can be reached. No goes back to the message.",
                                  MB_YESNO | MB_ICONWARNING) == IDYES;
        std::string id, error;
        if (keep && COutbox().Keep(submissionOf(), outcome.text, id, error)) {
            KillTimer(DRAFT_TIMER);
            m_bDraftDue = FALSE;
            m_draft.Remove();
            CDialog::OnOK();
        } else if (keep) {
            AfxMessageBox("The message cannot be kept in the Outbox.\n" + error, MB_ICONEXCLAMATION);
        }
    } else {
        AfxMessageBox(outcome.text, MB_OK);
    }
    pApp->EndWaitCursor();
}

void CNewMailDlg::OnSize(UINT, int, int) { Default(); }

void CNewMailDlg::OnKillFocusAddress() { RememberEntry(m_comboAddress); }

void CNewMailDlg::OnKillFocusSubject() { RememberEntry(m_comboSubject); }

void CNewMailDlg::OnKillFocusTo() { RememberEntry(m_comboTo); }

void CNewMailDlg::OnEditChangeSubject()
{
    std::string strSubject;
    m_comboSubject.GetWindowText(strSubject);
    if (!strSubject.empty())
        SetWindowText(strSubject);
    OnFieldChange();
}
