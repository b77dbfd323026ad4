#include "options/server_page.h"

#include "mail/server_login.h"
#include "options/post_server_dlg.h"
#include "platform/host.h"
#include "platform/keyring.h"
#include "platform/msgbox.h"
#include "platform/socket.h"
#include "platform/winapp.h"
#include "res/rc/options.h"
#include "res/settings.h"

BEGIN_MESSAGE_MAP(CSettings3, CPropertyPage)
    ON_CBN_SELCHANGE(IDC_SECURITY, OnSecurityChange)
END_MESSAGE_MAP()

CSettings3::CSettings3() : CPropertyPage(IDD_SETTINGS_SERVER) {}
CSettings3::~CSettings3() = default;

void CSettings3::DoDataExchange(CDataExchange* pDX)
{
    CPropertyPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SECURITY, m_comboSecurity);
    DDX_Control(pDX, IDC_PASSWORD, m_editPassword);
}

BOOL CSettings3::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    const ServerSettings settings = ServerSettings::FromProfile();
    SetDlgItemText(IDC_POST_SERVER_NAME, settings.strServer);
    // In the order of the Security values.
    m_comboSecurity.AddString("None");
    m_comboSecurity.AddString("STARTTLS");
    m_comboSecurity.AddString("SSL/TLS");
    m_comboSecurity.SetCurSel(settings.nSecurity);
    SetDlgItemText(IDC_USER_NAME, settings.strUser);
    // A stored password is never read into the field: the field says it is there,
    // and left empty it stays as it is.
    std::string password, error;
    if (!settings.strUser.empty() &&
        platform::keyring::Read(KEYRING_SERVICE, settings.KeyringAccount(), password, error) ==
            platform::keyring::Result::Found)
        m_editPassword.SetCueBanner("(stored in the keyring)");
    platform::WipeSecret(password);
    ShowLoginState();
    return TRUE;
}

BOOL CSettings3::OnKillActive()
{
    if (!CPropertyPage::OnKillActive())
        return FALSE;
    std::string strServer;
    GetDlgItemText(IDC_POST_SERVER_NAME, strServer);
    // Empty is allowed: the next start asks for one.
    std::string problem = strServer.empty() ? std::string() : PostServerProblem(strServer);
    if (problem.empty())
        return TRUE;
    AfxMessageBox(problem, MB_OK | MB_ICONEXCLAMATION);
    if (CWnd* field = GetDlgItem(IDC_POST_SERVER_NAME))
        field->SetFocus();
    return FALSE;
}

void CSettings3::OnSecurityChange() { ShowLoginState(); }

// The fields keep what they hold, so a stored user name is written back unchanged.
void CSettings3::ShowLoginState()
{
    BOOL login = m_comboSecurity.GetCurSel() > SMTP_SECURITY_NONE;
    for (int id : {IDC_USER_NAME, IDC_PASSWORD})
        if (CWnd* field = GetDlgItem(id))
            field->EnableWindow(login);
    if (CWnd* hint = GetDlgItem(IDC_LOGIN_HINT))
        hint->ShowWindow(login ? SW_HIDE : SW_SHOWNORMAL);
}

// Stored as entered, empty too: an empty Post Server makes the next start ask again.
// The password goes to the keyring only, and only when one was typed.
void CSettings3::OnOK()
{
    std::string strServer, strUser, strPassword;
    GetDlgItemText(IDC_POST_SERVER_NAME, strServer);
    GetDlgItemText(IDC_USER_NAME, strUser);
    GetDlgItemText(IDC_PASSWORD, strPassword);
    settings::Write(settings::POST_SERVER, strServer);
    int nSecurity = m_comboSecurity.GetCurSel();
    settings::Write(settings::SECURITY, nSecurity < 0 ? SMTP_SECURITY_NONE : nSecurity);
    settings::Write(settings::USER, strUser);
    if (!strPassword.empty() && !strUser.empty()) {
        std::string error;
        if (!platform::keyring::Write(KEYRING_SERVICE, KeyringAccountFor(strUser, strServer), strPassword, error))
            AfxMessageBox("The password could not be stored in the desktop's keyring: " + error + ".");
        platform::WipeSecret(strPassword);
    }
    CPropertyPage::OnOK();
}
