#include "tray/main_frame.h"

#include "compose/new_mail_dlg.h"
#include "options/settings.h"

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
    ON_WM_CREATE()
    ON_MESSAGE(WM_TRAYCALLBACK, OnTrayCallback)
    ON_COMMAND(ID_TRAY_OPTIONS, OnOptions)
    ON_COMMAND(ID_TRAY_SENDMAIL, OnSendEmail)
END_MESSAGE_MAP()

CMainFrame::CMainFrame() = default;
CMainFrame::~CMainFrame() = default;

int CMainFrame::OnCreate(LPCREATESTRUCT lpCreateStruct)
{
    if (CFrameWnd::OnCreate(lpCreateStruct) == -1)
        return -1;

    HICON hIcon = ::LoadIcon(IDI_TRAY);
    if (!m_trayIcon.Install(this, IDR_TRAYICON, "Wendlow", hIcon, WM_TRAYCALLBACK)) {
        AfxMessageBox("Failed to create tray icon", MB_ICONSTOP);
        return -1;
    }
    return 0;
}

LRESULT CMainFrame::OnTrayCallback(WPARAM wParam, LPARAM lParam) { return m_trayIcon.HandleCallback(wParam, lParam); }

// Each command opens a composer of its own; nothing remembers that one is open.
void CMainFrame::OnSendEmail()
{
    CNewMailDlg dlg;
    dlg.DoModal();
}

// The sheet reads the profile when it opens and writes it on OK; its result tells
// nothing more.
void CMainFrame::OnOptions()
{
    CSettings dlgSettings;
    dlgSettings.DoModal();
}
