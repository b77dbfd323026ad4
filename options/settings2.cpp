#include "options/settings2.h"

#include "options/registry_key.h"
#include "platform/winapp.h"
#include "res/rc/options.h"

BEGIN_MESSAGE_MAP(CSettings2, CPropertyPage)
    ON_BN_CLICKED(IDC_DELETE_HISTORY, OnDeleteHistory)
    ON_BN_CLICKED(IDC_CLOSE_AFTER_SEND, OnCloseAfterSend)
END_MESSAGE_MAP()

CSettings2::CSettings2() : CPropertyPage(IDD_SETTINGS_ADVANCED), m_nClose(1) {}
CSettings2::~CSettings2() = default;

// Leaving the page (or OK while it is forward) takes the box's state, so the stored
// value is always what the box shows.
void CSettings2::DoDataExchange(CDataExchange* pDX)
{
    CPropertyPage::DoDataExchange(pDX);
    DDX_Check(pDX, IDC_CLOSE_AFTER_SEND, m_nClose);
}

BOOL CSettings2::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    m_nClose = AfxGetApp()->GetProfileInt("Options", "Close", 1);
    CheckDlgButton(IDC_CLOSE_AFTER_SEND, static_cast<UINT>(m_nClose));
    return TRUE;
}

void CSettings2::OnOK()
{
    AfxGetApp()->WriteProfileInt("Options", "Close", m_nClose);
    CPropertyPage::OnOK();
}

// At once, whatever OK or Cancel follows. A list that is not there is passed over.
void CSettings2::OnDeleteHistory()
{
    CRegistryKey key(HKEY_CURRENT_USER);
    key.DeleteEntry("Software\\Corvane\\Wendlow\\History\\To", nullptr);
    key.DeleteEntry("Software\\Corvane\\Wendlow\\History\\Add", nullptr);
    key.DeleteEntry("Software\\Corvane\\Wendlow\\History\\Sub", nullptr);
}

void CSettings2::OnCloseAfterSend() { m_nClose = m_nClose == 1 ? 0 : 1; }
