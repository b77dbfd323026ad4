#include "options/settings3.h"

#include "platform/winapp.h"
#include "res/rc/options.h"

BEGIN_MESSAGE_MAP(CSettings3, CPropertyPage)
END_MESSAGE_MAP()

CSettings3::CSettings3() : CPropertyPage(IDD_SETTINGS_SERVER) {}
CSettings3::~CSettings3() = default;

void CSettings3::DoDataExchange(CDataExchange* pDX) { CPropertyPage::DoDataExchange(pDX); }

BOOL CSettings3::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    SetDlgItemText(IDC_POST_SERVER_NAME, AfxGetApp()->GetProfileString("Options", "POS", ""));
    return TRUE;
}

// Stored as entered, empty too: an empty Post Server makes the next start ask again.
void CSettings3::OnOK()
{
    std::string strServer;
    GetDlgItemText(IDC_POST_SERVER_NAME, strServer);
    AfxGetApp()->WriteProfileString("Options", "POS", strServer.c_str());
    CPropertyPage::OnOK();
}
