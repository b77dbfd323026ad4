#include "app/lib/mailer_app.h"

#include "platform/console.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "platform/socket.h"
#include "res/profile.h"

CMailerApp theApp;

namespace {
const WindowedSteps* g_windowed = nullptr;
}

void SetWindowedSteps(const WindowedSteps* steps) { g_windowed = steps; }
BOOL CreateMainWindow() { return g_windowed ? g_windowed->createMainWindow() : FALSE; }
BOOL HandOverToRunningInstance() { return g_windowed ? g_windowed->handOverToRunningInstance() : FALSE; }
void OpenComposerOnStart()
{
    if (g_windowed)
        g_windowed->openComposerOnStart();
}
void RunPostServerPrompt()
{
    if (g_windowed)
        g_windowed->runPostServerPrompt();
}

void CMailerApp::OnAbout()
{
    if (g_windowed)
        g_windowed->showAbout();
}

CMailerApp::CMailerApp() = default;

CMailerApp::~CMailerApp() = default;

BEGIN_MESSAGE_MAP(CMailerApp, CWinApp)
    ON_COMMAND(ID_APP_ABOUT, OnAbout)
END_MESSAGE_MAP()

namespace {
bool IsInfoOption(const char* arg)
{
    std::string a = arg ? arg : "";
    return a == "--help" || a == "--version";
}
}  // namespace

BOOL CMailerApp::InitInstance()
{
    // --help and --version answer at once, before anything is set up or asked.
    if (m_argc == 2 && IsInfoOption(m_argv[1]))
        return RunCommandLine(m_argc, m_argv);

    if (!AfxSocketInit()) {
        AfxMessageBox("Windows Sockets Initialization Failed.");
        m_nExitCode = EXIT_OSERR;
        return FALSE;
    }
    Enable3dControlsStatic();
    SetRegistryKey(PROFILE_COMPANY);
    LoadStdProfileSettings(0);

    // The hidden main window keeps the icon in the notification area. Without a
    // display there is none, and staying resident makes no sense.
    bool resident = m_argc <= 1 || IsComposeOption(m_argc, m_argv);
    if (platform::IsConsoleMode()) {
        if (resident) {
            AfxMessageBox("Wendlow needs a desktop to stay in the notification area; "
                          "give a recipient to send from the command line.");
            platform::WriteStderr(CommandLineUsage());
            m_nExitCode = EXIT_UNAVAILABLE;
            return FALSE;
        }
    } else {
        if (resident && HandOverToRunningInstance()) {
            m_nExitCode = EXIT_SENT;
            return FALSE;
        }
        if (!CreateMainWindow()) {
            m_nExitCode = EXIT_UNAVAILABLE;
            return FALSE;
        }
    }

    if (GetProfileString("Options", "POS", "").empty()) {
        if (!platform::IsConsoleMode()) {
            RunPostServerPrompt();
        } else {
            AskPostServerOnTerminal();
            // A wrong argument count is reported as such, below.
            if (m_argc >= 3 && GetProfileString("Options", "POS", "").empty()) {
                AfxMessageBox("No Post Server is set. Run Wendlow on a terminal to be asked for it, or set POS in "
                              "the [Options] section of " +
                              platform::profile::StorePath() + ".");
                m_nExitCode = EXIT_CONFIG;
                return FALSE;
            }
        }
    }

    return RunCommandLine(m_argc, m_argv);
}

void AskPostServerOnTerminal()
{
    if (!platform::StdinIsTerminal())
        return;
    std::string answer;
    // As with the dialog: an empty answer is refused and the question stays; the end
    // of input is its Cancel.
    while (platform::AskOnTerminal("Please enter the address of your Post Server:", answer)) {
        if (!answer.empty()) {
            AfxGetApp()->WriteProfileString("Options", "POS", answer.c_str());
            return;
        }
        AfxMessageBox("You must enter the address of your Post Server for Wendlow to work.", MB_OK | MB_ICONEXCLAMATION);
    }
}
