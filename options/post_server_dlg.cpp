#include "options/post_server_dlg.h"

#include "mail/smtp_session.h"
#include "platform/msgbox.h"
#include "platform/winapp.h"
#include "res/settings.h"

BEGIN_MESSAGE_MAP(CPostServerDlg, CDialog)
END_MESSAGE_MAP()

std::string PostServerProblem(const std::string& server)
{
    std::string host;
    int port = 0;
    if (SplitPostServer(server, 25, host, port))
        return {};
    std::size_t b = server.find_first_not_of(" \t");
    std::size_t e = server.find_last_not_of(" \t");
    std::string trimmed = b == std::string::npos ? std::string() : server.substr(b, e - b + 1);
    std::string reason = trimmed.find_first_of(" \t") != std::string::npos
                             ? "A host name has no blanks inside."
                             : "A port is a number from 1 to 65535, after a colon.";
    return "\"" + server + "\" is not the address of a Post Server.\n" + reason +
           " Enter a host or host:port, e.g. smtp.example.org or smtp.example.org:587.";
}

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
        m_editServer.SetSel(0, -1);
        return;
    }
    // Stored as typed: the server itself tells whether it answers.
    settings::Write(settings::POST_SERVER, server);
    CDialog::OnOK();
}
