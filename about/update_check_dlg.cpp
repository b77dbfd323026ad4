#include "about/update_check_dlg.h"

#include "about/about_dlg.h"
#include "about/link_launch.h"

BEGIN_MESSAGE_MAP(CUpdateCheckDlg, CDialog)
    ON_BN_CLICKED(IDC_DOWNLOAD, OnDownload)
END_MESSAGE_MAP()

CUpdateCheckDlg::CUpdateCheckDlg(CWnd* pParent) : CDialog(IDD_UPDATE_CHECK, pParent) {}

void CUpdateCheckDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_ANIMATE, m_animate);
}

BOOL CUpdateCheckDlg::OnInitDialog() { return CDialog::OnInitDialog(); }

// Modeless: Cancel (later "Close") takes the window away, and the object with it.
void CUpdateCheckDlg::OnCancel() { DestroyWindow(); }

void CUpdateCheckDlg::PostNcDestroy() { delete this; }

void CUpdateCheckDlg::OnDownload()
{
    OpenInBrowser(DownloadUrl(), SW_SHOWNORMAL);
    OnCancel();
}
