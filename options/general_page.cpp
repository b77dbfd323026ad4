#include "options/general_page.h"

#include "platform/winapp.h"
#include "res/rc/options.h"

BEGIN_MESSAGE_MAP(CSettings1, CPropertyPage)
    ON_BN_CLICKED(IDC_ADD_TEXT, OnAddText)
END_MESSAGE_MAP()

CSettings1::CSettings1() : CPropertyPage(IDD_SETTINGS_GENERAL) {}
CSettings1::~CSettings1() = default;

void CSettings1::DoDataExchange(CDataExchange* pDX) { CPropertyPage::DoDataExchange(pDX); }

BOOL CSettings1::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    CWinApp* pApp = AfxGetApp();
    SetDlgItemText(IDC_RETURN_ADDRESS, pApp->GetProfileString("Options", "EM", ""));
    m_nAddText = pApp->GetProfileInt("Options", "Add Text", 1);
    if (m_nAddText == 2) {
        CheckDlgButton(IDC_ADD_TEXT, BST_CHECKED);
        GetDlgItem(IDC_TEXT)->EnableWindow(TRUE);
    } else {
        CheckDlgButton(IDC_ADD_TEXT, BST_UNCHECKED);
        GetDlgItem(IDC_TEXT)->EnableWindow(FALSE);
    }
    // Filled even when disabled, so that checking the box shows the stored text.
    SetDlgItemText(IDC_TEXT, pApp->GetProfileString("Options", "Text", ""));
    return TRUE;
}

// The box has toggled its own mark already. Anything but 2 counts as off, so from
// 0 two clicks come back to 1.
void CSettings1::OnAddText()
{
    if (m_nAddText == 2) {
        m_nAddText = 1;
        GetDlgItem(IDC_TEXT)->EnableWindow(FALSE);
    } else {
        m_nAddText = 2;
        GetDlgItem(IDC_TEXT)->EnableWindow(TRUE);
    }
}

void CSettings1::OnOK()
{
    CWinApp* pApp = AfxGetApp();
    std::string strText;
    GetDlgItemText(IDC_RETURN_ADDRESS, strText);
    pApp->WriteProfileString("Options", "EM", strText.c_str());
    pApp->WriteProfileInt("Options", "Add Text", m_nAddText);
    // Also when disabled: the text stays for the next time the box is checked.
    GetDlgItemText(IDC_TEXT, strText);
    pApp->WriteProfileString("Options", "Text", strText.c_str());
    CPropertyPage::OnOK();
}
