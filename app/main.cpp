#include "app/lib/mailer_app.h"
#include "app/sendmail/sendmail.h"
#include "platform/console.h"
#include "platform/winapp.h"
#include "res/register.h"

int main(int argc, char** argv)
{
    // Under the sendmail name there is never a window: no display is even probed.
    if (argc > 0 && IsSendmailName(argv[0]))
        return RunSendmail(argc, argv);
    // Decides between windows and console before any window object exists.
    platform::ApplicationHost host(argc > 0 ? argv[0] : "wendlow");
    RegisterWendlowResources();
    AfxWinInit(argc, argv);
    if (theApp.InitInstance())
        return theApp.Run();
    // A start that ends at once takes its main window, and so its icon, with it. The
    // window code lives in the windowed module, so the program only asks it to.
    theApp.DestroyMainWindow();
    return theApp.m_nExitCode;
}
