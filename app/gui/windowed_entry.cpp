// What the program does only with a display: the hidden main window with its
// notification-area icon, the Post Server prompt, the About box. This is the entry
// of the windowed module.
#include "about/about_dlg.h"
#include "app/lib/mailer_app.h"
#include "options/post_server_dlg.h"
#include "platform/console.h"
#include "platform/shellapi.h"
#include "tray/main_frame.h"

namespace {

BOOL CreateMainFrame()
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
    // The resident program runs the Outbox; a command-line send leaves it alone.
    if (app->m_argc <= 1 || IsComposeOption(app->m_argc, app->m_argv))
        pFrame->StartOutbox();
    return TRUE;
}

void AskForPostServer()
{
    CPostServerDlg dlg;
    dlg.DoModal();
}

void ShowAboutBox()
{
    CAboutDlg dlg;
    dlg.DoModal();
}

}  // namespace

BOOL HandOverToRunningInstanceOnBus();
void OpenComposerOnFirstStart();

namespace {

constexpr WindowedSteps kSteps{&CreateMainFrame, &AskForPostServer, &ShowAboutBox, &HandOverToRunningInstanceOnBus,
                               &OpenComposerOnFirstStart};

}  // namespace

extern "C" platform::EndWindowedApplication WendlowWindowedStart(int& argc, char** argv)
{
    SetWindowedSteps(&kSteps);
    return platform::CreateWindowedApplication(argc, argv);
}
