// One resident program per session: a later start (without arguments, or with
// --compose) hands its wish to the one that runs and ends.
#include "app/lib/mailer_app.h"
#include "compose/new_mail_dlg.h"
#include "platform/instance.h"
#include "res/rc/wendlow.h"

namespace {

// What a click on the icon would do; a composer already open comes to the front
// instead of a second one.
void OnComposeRequest()
{
    if (CNewMailDlg* open = CNewMailDlg::Latest(); open && open->GetSafeHwnd())
        open->SetForegroundWindow();
    else if (CWnd* pMainWnd = AfxGetApp()->m_pMainWnd)
        pMainWnd->PostMessage(WM_COMMAND, ID_TRAY_SENDMAIL, 0);
}

}  // namespace

// The windowed module's side of HandOverToRunningInstance and OpenComposerOnStart.
BOOL HandOverToRunningInstanceOnBus()
{
    if (platform::ClaimInstance(WENDLOW_APP_ID, OnComposeRequest) != platform::InstanceRole::Other)
        return FALSE;
    // An owner that does not answer leaves this start to carry on by itself.
    return platform::AskInstanceToCompose(WENDLOW_APP_ID);
}

void OpenComposerOnFirstStart()
{
    if (CWnd* pMainWnd = AfxGetApp()->m_pMainWnd)
        pMainWnd->PostMessage(WM_COMMAND, ID_TRAY_SENDMAIL, 0);
}
