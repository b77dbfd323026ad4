#include "options/server_page.h"

#include "about/link_launch.h"
#include "mail/oauth_grant.h"
#include "mail/oauth_sign_in.h"
#include "mail/server_login.h"
#include "options/sign_in_dlg.h"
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
    ON_CBN_SELCHANGE(IDC_SIGN_IN_KIND, OnSignInKindChange)
    ON_CBN_SELCHANGE(IDC_PROVIDER, OnSignInKindChange)
    ON_BN_CLICKED(IDC_SIGN_IN, OnSignIn)
    ON_BN_CLICKED(IDC_SIGN_OUT, OnSignOut)
    ON_BN_CLICKED(IDC_FORGET_PASSWORD, OnForgetPassword)
END_MESSAGE_MAP()

namespace {
// In the order of the combo boxes' entries.
const char* const PROVIDERS[] = {"Microsoft", "Google", "Other"};
const int OTHER = 2;

// Provider "Other": the fields and the profile's keys they hold.
struct OtherField {
    int id;
    int label;
    const settings::Text& key;
    const char* name;  // for a URL the refusal's name, else null
};
const OtherField OTHER_FIELDS[] = {
    {IDC_AUTHORIZATION_URL, IDC_AUTHORIZATION_URL_LABEL, settings::AUTHORIZATION_URL, "Authorization URL"},
    {IDC_TOKEN_URL, IDC_TOKEN_URL_LABEL, settings::TOKEN_URL, "Token URL"},
    {IDC_CLIENT_ID, IDC_CLIENT_ID_LABEL, settings::CLIENT_ID, nullptr},
    {IDC_SCOPE, IDC_SCOPE_LABEL, settings::SCOPE, nullptr},
};
}  // namespace

CSettings3::CSettings3() : CPropertyPage(IDD_SETTINGS_SERVER) {}
CSettings3::~CSettings3() = default;

void CSettings3::DoDataExchange(CDataExchange* pDX)
{
    CPropertyPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SECURITY, m_comboSecurity);
    DDX_Control(pDX, IDC_PASSWORD, m_editPassword);
    DDX_Control(pDX, IDC_SIGN_IN_KIND, m_comboSignIn);
    DDX_Control(pDX, IDC_PROVIDER, m_comboProvider);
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
        m_bPasswordStored = true;
    if (m_bPasswordStored)
        m_editPassword.SetCueBanner("(stored in the keyring)");
    platform::WipeSecret(password);
    m_comboSignIn.AddString("Password");
    m_comboSignIn.AddString("OAuth 2.0");
    m_comboSignIn.SetCurSel(settings.bOAuth2 ? 1 : 0);
    int provider = 0;
    for (int i = 0; i < 3; ++i) {
        m_comboProvider.AddString(PROVIDERS[i]);
        if (settings.strProvider == PROVIDERS[i])
            provider = i;
    }
    m_comboProvider.SetCurSel(provider);
    for (const OtherField& f : OTHER_FIELDS)
        SetDlgItemText(f.id, settings::Read(f.key));
    UpdateSignInState();
    return TRUE;
}

ServerSettings CSettings3::PageSettings()
{
    ServerSettings s = ServerSettings::FromProfile();
    GetDlgItemText(IDC_POST_SERVER_NAME, s.strServer);
    GetDlgItemText(IDC_USER_NAME, s.strUser);
    s.nSecurity = m_comboSecurity.GetCurSel() < 0 ? SMTP_SECURITY_NONE : m_comboSecurity.GetCurSel();
    s.bOAuth2 = m_comboSignIn.GetCurSel() == 1;
    int provider = m_comboProvider.GetCurSel();
    s.strProvider = PROVIDERS[provider < 0 || provider > 2 ? 0 : provider];
    return s;
}

// Shown, checked and stored together: with a login (TLS), OAuth 2.0 and Other.
bool CSettings3::OtherShown()
{
    return m_comboSecurity.GetCurSel() > SMTP_SECURITY_NONE && m_comboSignIn.GetCurSel() == 1 &&
           m_comboProvider.GetCurSel() == OTHER;
}

OAuthProvider CSettings3::PageProvider()
{
    OAuthProvider p = ProfileOAuthProvider(PROVIDERS[OTHER]);
    std::string* values[] = {&p.authorizationUrl, &p.tokenUrl, &p.clientId, &p.scope};
    for (int i = 0; i < 4; ++i)
        GetDlgItemText(OTHER_FIELDS[i].id, *values[i]);
    return p;
}

void CSettings3::OnSignInKindChange() { UpdateSignInState(); }

// Asks the online accounts and the keyring, so only when the login's kind or
// provider changes or a button was pressed.
void CSettings3::UpdateSignInState()
{
    const ServerSettings s = PageSettings();
    std::string text;
    m_bSignedIn = false;
    if (s.bOAuth2) {
        switch (CurrentSignInState(s)) {
        case SignInState::SIGNED_IN:
            m_bSignedIn = true;
            text = "Signed in as " + s.strUser;
            break;
        case SignInState::ONLINE_ACCOUNTS:
            text = "From Online Accounts";
            break;
        case SignInState::NOT_SIGNED_IN:
            text = "Not signed in";
            break;
        }
    }
    SetDlgItemText(IDC_SIGN_IN_STATE, text);
    ShowLoginState();
}

void CSettings3::OnSignIn()
{
    const ServerSettings s = PageSettings();
    COAuthSignIn signIn;
    std::string url, text;
    bool begun = OtherShown() ? signIn.Begin(s, PageProvider(), url, text) : signIn.Begin(s, url, text);
    if (!begun) {
        AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    LONG opened = OpenInBrowser(url, SW_SHOWNORMAL);
    if (opened <= 32) {
        ShowOpenError(opened);
        return;
    }
    CSignInDlg wait(signIn, this);
    wait.DoModal();
    if (!wait.SignedIn() && !wait.Result().empty())
        AfxMessageBox(wait.Result(), MB_OK | MB_ICONEXCLAMATION);
    UpdateSignInState();
}

void CSettings3::OnSignOut()
{
    std::string error;
    if (!SignOut(PageSettings(), error))
        AfxMessageBox(error, MB_OK | MB_ICONEXCLAMATION);
    UpdateSignInState();
}

void CSettings3::OnForgetPassword()
{
    const ServerSettings s = PageSettings();
    std::string error;
    if (!platform::keyring::Remove(KEYRING_SERVICE, s.KeyringAccount(), error)) {
        AfxMessageBox("The password could not be removed from the desktop's keyring: " + error + ".",
                      MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    m_bPasswordStored = false;
    m_editPassword.SetCueBanner("");
    ShowLoginState();
}

BOOL CSettings3::OnKillActive()
{
    if (!CPropertyPage::OnKillActive())
        return FALSE;
    std::string strServer;
    GetDlgItemText(IDC_POST_SERVER_NAME, strServer);
    // Empty is allowed: the next start asks for one.
    std::string problem = strServer.empty() ? std::string() : PostServerProblem(strServer);
    int nField = IDC_POST_SERVER_NAME;
    // Tokens go over https only; empty is allowed, and Sign in... says what is missing.
    for (const OtherField& f : OTHER_FIELDS) {
        std::string url;
        GetDlgItemText(f.id, url);
        if (problem.empty() && f.name && OtherShown() && !url.empty() && url.rfind("https://", 0) != 0) {
            problem = "The " + std::string(f.name) + " \"" + url + "\" does not begin with https://, and Wendlow " +
                      "signs in over https only.";
            nField = f.id;
        }
    }
    if (problem.empty())
        return TRUE;
    AfxMessageBox(problem, MB_OK | MB_ICONEXCLAMATION);
    if (CWnd* field = GetDlgItem(nField))
        field->SetFocus();
    return FALSE;
}

void CSettings3::OnSecurityChange() { ShowLoginState(); }

// The fields keep what they hold, so a stored user name is written back unchanged.
void CSettings3::ShowLoginState()
{
    BOOL login = m_comboSecurity.GetCurSel() > SMTP_SECURITY_NONE;
    for (int id : {IDC_USER_NAME, IDC_PASSWORD, IDC_SIGN_IN_KIND, IDC_PROVIDER, IDC_SIGN_IN, IDC_FORGET_PASSWORD})
        if (CWnd* field = GetDlgItem(id))
            field->EnableWindow(login);
    if (CWnd* hint = GetDlgItem(IDC_LOGIN_HINT))
        hint->ShowWindow(login ? SW_HIDE : SW_SHOWNORMAL);
    // Under OAuth 2.0 there is no password; the sign-in's controls show instead.
    bool oauth = m_comboSignIn.GetCurSel() == 1;
    auto show = [this](int id, bool bShown) {
        if (CWnd* w = GetDlgItem(id); w && (w->IsWindowVisible() != FALSE) != bShown)
            w->ShowWindow(bShown ? SW_SHOWNORMAL : SW_HIDE);
    };
    // The password line hides with its label; the field keeps what it holds for a
    // return to Password.
    show(IDC_PASSWORD_LABEL, !oauth);
    show(IDC_PASSWORD, !oauth);
    show(IDC_FORGET_PASSWORD, !oauth && m_bPasswordStored);
    // Other's fields take the password's place; without TLS the hint has it.
    bool other = OtherShown();
    for (const OtherField& f : OTHER_FIELDS) {
        show(f.label, other);
        show(f.id, other);
    }
    for (int id : {IDC_PROVIDER_LABEL, IDC_PROVIDER, IDC_SIGN_IN, IDC_SIGN_OUT, IDC_SIGN_IN_STATE})
        show(id, oauth);
    if (CWnd* out = GetDlgItem(IDC_SIGN_OUT))
        out->EnableWindow(login && m_bSignedIn);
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
    // Written only when changed, so a profile that never chose keeps its bytes.
    const ServerSettings was = ServerSettings::FromProfile();
    const ServerSettings now = PageSettings();
    if (now.bOAuth2 != was.bOAuth2)
        settings::Write(settings::LOGIN, now.bOAuth2 ? settings::LOGIN_OAUTH2 : "Password");
    if (now.bOAuth2 && now.strProvider != was.strProvider)
        settings::Write(settings::PROVIDER, now.strProvider);
    if (OtherShown())
        for (const OtherField& f : OTHER_FIELDS) {
            std::string value;
            GetDlgItemText(f.id, value);
            if (value != settings::Read(f.key))
                settings::Write(f.key, value);
        }
    if (now.bOAuth2)
        platform::WipeSecret(strPassword);
    if (!strPassword.empty() && !strUser.empty()) {
        std::string error;
        if (!platform::keyring::Write(KEYRING_SERVICE, KeyringAccountFor(strUser, strServer), strPassword, error))
            AfxMessageBox("The password could not be stored in the desktop's keyring: " + error + ".");
        platform::WipeSecret(strPassword);
    }
    CPropertyPage::OnOK();
}
