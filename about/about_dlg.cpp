/*
 * Wires the two links of the About box to their targets and runs the update check from a button. A
 * click opens a modeless progress dialog, then FetchLatestRelease splits the version file's
 * address into the host and path fields, asks the server and stores the whole answer in
 * m_lastCheck. The returned number alone decides what the progress dialog shows; m_lastCheck
 * supplies the reason when that number is 0.
 */
#include "about/about_dlg.h"

#include "about/link_launch.h"
#include "platform/winapp.h"

const char* const MAIL_LINK_TARGET = "mailto:wendlow@corvane.example";

std::string WebLinkTarget() { return MakerSiteUrl() + "/"; }

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
    ON_BN_CLICKED(IDC_HELP_BUTTON, OnHelp)
    ON_BN_CLICKED(IDC_CHECK_UPDATE, OnCheckForUpdate)
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX, nullptr) {}

CAboutDlg::~CAboutDlg()
{
    // Progress dialogs left open go with the About box.
    CUpdateCheckDlg::CloseAll();
}

void CAboutDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_WEB_LINK, m_linkWeb);
    DDX_Control(pDX, IDC_MAIL_LINK, m_linkMail);
}

BOOL CAboutDlg::OnInitDialog()
{
    // The base class runs DoDataExchange, which attaches the two link members to their controls,
    // so the calls on them have to come after it.
    CDialog::OnInitDialog();
    m_linkMail.SetTarget(MAIL_LINK_TARGET);
    m_linkWeb.SetTarget(WebLinkTarget());
    // Nothing is removed, so the default flags 0x15 stay and become 0x17 with the hover colour.
    m_linkMail.ChangeLinkFlags(0, CHyperLink::LINK_HOVER_COLOUR, TRUE);
    m_linkWeb.ChangeLinkFlags(0, CHyperLink::LINK_HOVER_COLOUR, TRUE);
    return TRUE;
}

void CAboutDlg::OnHelp() { OpenInBrowser(HelpPageUrl(), SW_SHOWNORMAL); }

void CAboutDlg::OnCheckForUpdate()
{
    // Only the latest progress dialog is remembered; earlier ones close themselves.
    m_pUpdateDlg = new CUpdateCheckDlg;
    if (!m_pUpdateDlg->Create(IDD_UPDATE_CHECK)) {
        delete m_pUpdateDlg;
        m_pUpdateDlg = nullptr;
        AfxMessageBox("Couldn't check for new version. Check you are connected to the internet.");
        return;
    }
    CUpdateCheckDlg* dlg = m_pUpdateDlg;
    // The handle is copied while the dialog still exists, because a closed dialog deletes itself
    // and dlg->m_hWnd could no longer be read.
    HWND hDlg = dlg->m_hWnd;

    dlg->m_animate.ShowWindow(SW_SHOWNORMAL);
    dlg->m_animate.Open(IDR_CHECK_CLIP);
    // From frame 0 to the last one, repeated until Stop.
    dlg->m_animate.Play(0, static_cast<UINT>(-1), static_cast<UINT>(-1));
    dlg->SetDlgItemText(IDC_UPDATE_STATUS, "Checking...");

    int latest = FetchLatestRelease();

    // Input is not handled during the check, but be safe about the window.
    if (!CUpdateCheckDlg::IsOpen(dlg) || !IsWindow(hDlg)) {
        m_pUpdateDlg = nullptr;
        return;
    }
    dlg->m_animate.Stop();
    dlg->m_animate.Close();
    dlg->m_animate.ShowWindow(SW_HIDE);
    dlg->SetWindowText("Finished Checking");

    if (latest == 0) {
        dlg->SetDlgItemText(IDC_UPDATE_STATUS, "");
        AfxMessageBox("Couldn't check for new version. Check you are connected to the internet.\n" +
                      ReleaseCheckFailure(m_lastCheck));
        // The message box handles input while it is up, so the dialog may already be closed here.
        if (IsWindow(hDlg))
            dlg->DestroyWindow();
        m_pUpdateDlg = nullptr;
        return;
    }
    if (latest <= THIS_RELEASE) {
        dlg->SetDlgItemText(IDC_UPDATE_STATUS, "No new version of Wendlow exists.");
    } else {
        dlg->SetDlgItemText(IDC_UPDATE_STATUS, "A new version of Wendlow exists.\nClick Download to download the new version.\n"
                                               "Found release " + std::to_string(latest) + "; this is release " +
                                                   std::to_string(THIS_RELEASE) + ".");
        if (CWnd* download = dlg->GetDlgItem(IDC_DOWNLOAD))
            download->ShowWindow(SW_SHOWNORMAL);
    }
    if (CWnd* cancel = dlg->GetDlgItem(IDCANCEL))
        cancel->SetWindowText("&Close");
}

// Without the leading :: the name would find this one-argument member and the call would not
// compile.
void CAboutDlg::SplitUpdateUrl(const std::string& url) { ::SplitUpdateUrl(url, m_strUpdateHost, m_strUpdatePath); }

int CAboutDlg::FetchLatestRelease()
{
    CWinApp* app = AfxGetApp();
    if (app)
        app->BeginWaitCursor();
    SplitUpdateUrl(VersionFileUrl());
    ReleaseCheck check = FetchRelease(m_strUpdateHost, m_strUpdatePath);
    m_lastCheck = check;
    if (app)
        app->EndWaitCursor();
    if (check.bRequestFailed)
        AfxMessageBox("HTTP Request Failed!");
    return check.nRelease;
}
