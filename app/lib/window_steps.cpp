// The start-up steps that need a display: the hidden main window with its
// notification-area icon, and the Post Server prompt.
#include "app/lib/mailer_app.h"
#include "options/post_server_dlg.h"
#include "platform/shellapi.h"
#include "tray/main_frame.h"

BOOL CreateMainWindow()
{
    CWinApp* app = AfxGetApp();
    // For a command-line send the icon is a courtesy: a desktop without a tray host
    // is no reason to wait or to refuse the send.
    platform::SetTrayHostOptional(app->m_argc > 1);
    auto* pFrame = new CMainFrame;
    app->m_pMainWnd = pFrame;
    if (!pFrame->Create(nullptr, "Wendlow", WS_OVERLAPPEDWINDOW, CFrameWnd::rectDefault, nullptr, nullptr)) {
        app->m_pMainWnd = nullptr;  // the frame has deleted itself
        return FALSE;
    }
    pFrame->ShowWindow(SW_HIDE);
    pFrame->UpdateWindow();
    return TRUE;
}

void RunPostServerPrompt()
{
    CPostServerDlg dlg;
    dlg.DoModal();
}
