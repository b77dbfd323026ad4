/*
 * Takes the Post Server's address from an edit field and writes it to the profile once it is
 * neither empty nor refused by PostServerProblem. Each refusal shows a message and leaves the
 * dialog open for another attempt.
 */
#include "options/post_server_dlg.h"

#include "mail/smtp_session.h"
#include "platform/msgbox.h"
#include "platform/winapp.h"
#include "res/settings.h"

BEGIN_MESSAGE_MAP(CPostServerDlg, CDialog)
END_MESSAGE_MAP()

CPostServerDlg::CPostServerDlg(CWnd* pParent) : CDialog(IDD_POST_SERVER, pParent) {}

void CPostServerDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_POST_SERVER, m_editServer);
}

void CPostServerDlg::OnOK()
{
    std::string server;
    GetDlgItemText(IDC_POST_SERVER, server);
    if (server.empty()) {
        AfxMessageBox("You must enter the address of your Post Server for Wendlow to work.", MB_OK | MB_ICONEXCLAMATION);
        SetFocus();
        return;
    }
    if (std::string problem = PostServerProblem(server); !problem.empty()) {
        AfxMessageBox(problem, MB_OK | MB_ICONEXCLAMATION);
        m_editServer.SetFocus();
        // Selects the whole text, so that typing replaces the refused address.
        m_editServer.SetSel(0, -1);
        return;
    }
    // Stored as typed: the server itself tells whether it answers.
    settings::Write(settings::POST_SERVER, server);
    // Reached only past both checks, since this call closes the dialog.
    CDialog::OnOK();
}
