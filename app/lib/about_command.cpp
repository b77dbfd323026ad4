/*
 * Shows the About box and returns once it is closed.
 */
#include "about/about_dlg.h"
#include "app/lib/mailer_app.h"

void CMailerApp::OnAbout()
{
    CAboutDlg dlg;
    dlg.DoModal();
}
