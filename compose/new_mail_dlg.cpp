#include "compose/new_mail_dlg.h"

#include <string>
#include <vector>

#include "compose/history.h"
#include "mail/deliver.h"
#include "platform/winapp.h"
#include "res/rc/compose.h"
#include "res/settings.h"

BEGIN_MESSAGE_MAP(CNewMailDlg, CDialog)
    ON_WM_SIZE()
    ON_CBN_KILLFOCUS(IDC_ADDRESS, OnKillFocusAddress)
    ON_CBN_KILLFOCUS(IDC_SUBJECT, OnKillFocusSubject)
    ON_CBN_KILLFOCUS(IDC_TO, OnKillFocusTo)
    ON_CBN_EDITCHANGE(IDC_SUBJECT, OnEditChangeSubject)
END_MESSAGE_MAP()

CNewMailDlg::CNewMailDlg(CWnd* pParent) : CDialog(IDD_NEW_MAIL, pParent) {}

namespace {
// Composers open now, in the order they opened (each command opens its own).
std::vector<CNewMailDlg*> g_open;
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
    return TRUE;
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

    Submission submission;
    submission.SetReturnPath(ProfileReturnAddress());
    submission.AddRecipient(RecipientKind::TO, strAddress, strTo);
    submission.subject = strSubject;
    // Only the message gets the appended text; the field keeps what was typed.
    submission.body = TextBody(strBody + ProfileAppendedText());
    Outcome outcome = Deliver(submission, ServerSettings::FromProfile());
    if (outcome.step != Outcome::NONE)
        AfxMessageBox(outcome.text, MB_OK);
    else if (settings::Read(settings::CLOSE) != 0)
        CDialog::OnOK();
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
}
