#include "compose/new_mail_dlg.h"
#include "tray/main_frame.h"

// Each command opens a composer of its own; nothing remembers that one is open.
void CMainFrame::OnSendEmail()
{
    CNewMailDlg dlg;
    dlg.DoModal();
}
