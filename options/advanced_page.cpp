#include "options/advanced_page.h"

#include "options/registry_key.h"
#include "platform/autostart.h"
#include "platform/msgbox.h"
#include "platform/winapp.h"
#include "res/profile.h"
#include "res/rc/options.h"
#include "res/settings.h"

BEGIN_MESSAGE_MAP(CSettings2, CPropertyPage)
    ON_BN_CLICKED(IDC_DELETE_HISTORY, OnDeleteHistory)
    ON_BN_CLICKED(IDC_CLOSE_AFTER_SEND, OnCloseAfterSend)
END_MESSAGE_MAP()

namespace {
const char kAutostartEntry[] = "wendlow.desktop";
}

CSettings2::CSettings2() : CPropertyPage(IDD_SETTINGS_ADVANCED), m_nClose(1), m_nStartAtLogin(0), m_nKeepInOutbox(0), m_nStartedAtLogin(0), m_nKeptInOutbox(0) {}
CSettings2::~CSettings2() = default;

std::string CSettings2::AutostartEntry()
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Wendlow\n"
           "Comment=Send plain-text e-mail through your Post Server\n"
           "Exec=" +
           platform::autostart::ExecOfThisProgram() +
           "\n"
           "Icon=wendlow\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

// Leaving the page (or OK while it is forward) takes the box's state, so the stored
// value is always what the box shows.
void CSettings2::DoDataExchange(CDataExchange* pDX)
{
    CPropertyPage::DoDataExchange(pDX);
    DDX_Check(pDX, IDC_CLOSE_AFTER_SEND, m_nClose);
    DDX_Check(pDX, IDC_START_AT_LOGIN, m_nStartAtLogin);
    DDX_Check(pDX, IDC_KEEP_IN_OUTBOX, m_nKeepInOutbox);
}

BOOL CSettings2::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    m_nClose = settings::Read(settings::CLOSE);
    CheckDlgButton(IDC_CLOSE_AFTER_SEND, static_cast<UINT>(m_nClose));
    m_nStartAtLogin = m_nStartedAtLogin = platform::autostart::IsOn(kAutostartEntry) ? 1 : 0;
    CheckDlgButton(IDC_START_AT_LOGIN, static_cast<UINT>(m_nStartAtLogin));
    m_nKeepInOutbox = m_nKeptInOutbox = settings::Read(settings::COMPOSER_KEEP);
    CheckDlgButton(IDC_KEEP_IN_OUTBOX, static_cast<UINT>(m_nKeepInOutbox));
    return TRUE;
}

void CSettings2::OnOK()
{
    settings::Write(settings::CLOSE, m_nClose);
    // A profile that never had the key keeps it out until the box is changed.
    if (m_nKeepInOutbox != m_nKeptInOutbox && settings::Write(settings::COMPOSER_KEEP, m_nKeepInOutbox))
        m_nKeptInOutbox = m_nKeepInOutbox;
    // Only a change is written, so an entry the user edited stays as it is.
    if (m_nStartAtLogin != m_nStartedAtLogin) {
        std::string error;
        BOOL done = m_nStartAtLogin ? platform::autostart::Write(kAutostartEntry, AutostartEntry(), error)
                                    : platform::autostart::Remove(kAutostartEntry, error);
        if (done)
            m_nStartedAtLogin = m_nStartAtLogin;
        else
            AfxMessageBox("Wendlow cannot change how it starts at login.\n" + error, MB_ICONEXCLAMATION);
    }
    CPropertyPage::OnOK();
}

// At once, whatever OK or Cancel follows. A list that is not there is passed over.
void CSettings2::OnDeleteHistory()
{
    CRegistryKey key(HKEY_CURRENT_USER);
    key.DeleteEntry((std::string(PROFILE_ROOT "\\") + settings::HISTORY_TO).c_str(), nullptr);
    key.DeleteEntry((std::string(PROFILE_ROOT "\\") + settings::HISTORY_ADDRESS).c_str(), nullptr);
    key.DeleteEntry((std::string(PROFILE_ROOT "\\") + settings::HISTORY_SUBJECT).c_str(), nullptr);
}

void CSettings2::OnCloseAfterSend() { m_nClose = m_nClose == 1 ? 0 : 1; }
