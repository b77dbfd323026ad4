#include "options/general_page.h"

#include "platform/winapp.h"
#include "res/rc/options.h"
#include "res/settings.h"

BEGIN_MESSAGE_MAP(CSettings1, CPropertyPage)
    ON_BN_CLICKED(IDC_ADD_TEXT, OnAddText)
END_MESSAGE_MAP()

CSettings1::CSettings1() : CPropertyPage(IDD_SETTINGS_GENERAL) {}
CSettings1::~CSettings1() = default;

void CSettings1::DoDataExchange(CDataExchange* pDX) { CPropertyPage::DoDataExchange(pDX); }

BOOL CSettings1::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    SetDlgItemText(IDC_RETURN_ADDRESS, settings::Read(settings::RETURN_ADDRESS));
    m_nAddText = settings::Read(settings::ADD_TEXT);
    if (m_nAddText == 2) {
        CheckDlgButton(IDC_ADD_TEXT, BST_CHECKED);
        GetDlgItem(IDC_TEXT)->EnableWindow(TRUE);
    } else {
        CheckDlgButton(IDC_ADD_TEXT, BST_UNCHECKED);
        GetDlgItem(IDC_TEXT)->EnableWindow(FALSE);
    }
    // Filled even when disabled, so that checking the box shows the stored text.
    SetDlgItemText(IDC_TEXT, settings::Read(settings::TEXT));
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
    std::string strText;
    GetDlgItemText(IDC_RETURN_ADDRESS, strText);
    settings::Write(settings::RETURN_ADDRESS, strText);
    settings::Write(settings::ADD_TEXT, m_nAddText);
    // Also when disabled: the text stays for the next time the box is checked.
    GetDlgItemText(IDC_TEXT, strText);
    settings::Write(settings::TEXT, strText);
    CPropertyPage::OnOK();
}
