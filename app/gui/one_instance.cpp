// One resident program per session: a later start (without arguments, with
// --compose and its options, or with a mailto: link) hands its wish to the one that
// runs and ends.
#include <string>
#include <vector>

#include "app/lib/compose_arguments.h"
#include "app/lib/mailer_app.h"
#include "compose/new_mail_dlg.h"
#include "platform/instance.h"
#include "res/rc/wendlow.h"

namespace {

// The words that ask for a filled-in composer; none for a plain one.
std::vector<std::string> ComposeWords()
{
    CWinApp* app = AfxGetApp();
    std::vector<std::string> words(app->m_argv + 1, app->m_argv + app->m_argc);
    if (!AsksForComposer(words) || (words.size() == 1 && words[0] == "--compose"))
        return {};
    return AbsoluteFileArguments(words);
}

// A composer filled in from the words, or what a click on the icon would do: a
// composer already open comes to the front instead of a second one.
void OnComposeRequest(const std::vector<std::string>& words)
{
    CWnd* pMainWnd = AfxGetApp()->m_pMainWnd;
    if (!words.empty()) {
        ComposeRequest request;
        std::string error;
        if (!ParseComposeArguments(words, request, error))
            request.fields.problems.push_back(error);
        CNewMailDlg::QueueRequest(std::move(request));
        if (pMainWnd)
            pMainWnd->PostMessage(WM_COMMAND, ID_TRAY_SENDMAIL, 0);
        return;
    }
    if (CNewMailDlg* open = CNewMailDlg::Latest(); open && open->GetSafeHwnd())
        open->SetForegroundWindow();
    else if (pMainWnd)
        pMainWnd->PostMessage(WM_COMMAND, ID_TRAY_SENDMAIL, 0);
}

}  // namespace

// The windowed module's side of HandOverToRunningInstance and OpenComposerOnStart.
BOOL HandOverToRunningInstanceOnBus()
{
    if (platform::ClaimInstance(WENDLOW_APP_ID, OnComposeRequest) != platform::InstanceRole::Other)
        return FALSE;
    // An owner that does not answer leaves this start to carry on by itself.
    return platform::AskInstanceToCompose(WENDLOW_APP_ID, ComposeWords());
}

void OpenComposerOnFirstStart()
{
    std::vector<std::string> words = ComposeWords();
    if (!words.empty()) {
        OnComposeRequest(words);
        return;
    }
    if (CWnd* pMainWnd = AfxGetApp()->m_pMainWnd)
        pMainWnd->PostMessage(WM_COMMAND, ID_TRAY_SENDMAIL, 0);
}
