/*
 * Holds the current application object and connects it to the profile store and the windowed
 * layer. Constructing a CWinApp registers it, AfxWinInit then hands it the arguments and, if
 * needed, a name, and Run passes control to the message loop hook. Window work goes through
 * g_hooks, whose entries are tested before use, so an absent windowed layer leaves those calls
 * without effect.
 */
#include "platform/winapp.h"

#include "platform/profile.h"
#include "platform/resources.h"

namespace {
CWinApp* g_app = nullptr;
bool g_running = false;
platform::AppWindowHooks g_hooks{};
}  // namespace

void platform::SetAppWindowHooks(const AppWindowHooks& hooks) { g_hooks = hooks; }
bool platform::MainLoopRunning() { return g_running; }

CWinApp* AfxGetApp() { return g_app; }
const char* AfxGetAppName()
{
    if (g_app && !g_app->m_strAppName.empty())
        return g_app->m_strAppName.c_str();
    static std::string title;
    // The static string keeps the returned pointer valid after the call, but the next call that
    // gets here assigns it anew, so callers should not hold on to it.
    title = platform::LoadStringResource(AFX_IDS_APP_TITLE);
    return title.c_str();
}

BOOL AfxWinInit(int argc, char** argv)
{
    if (!g_app)
        return FALSE;
    g_app->m_argc = argc;
    g_app->m_argv = argv;
    // A name given to the constructor wins; it has already been passed to the profile store.
    if (g_app->m_strAppName.empty()) {
        g_app->m_strAppName = platform::LoadStringResource(AFX_IDS_APP_TITLE);
        platform::profile::SetApplication(g_app->m_strAppName);
    }
    return TRUE;
}

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
    ON_COMMAND(ID_APP_EXIT, OnAppExit)
END_MESSAGE_MAP()

CWinApp::CWinApp(const char* pszAppName)
{
    g_app = this;
    // Nothing else is read here: the order in which globals are made is nobody's choice.
    if (pszAppName) {
        m_strAppName = pszAppName;
        platform::profile::SetApplication(m_strAppName);
    }
}

CWinApp::~CWinApp()
{
    // If a newer object has taken over g_app, the end of an older one must not clear it.
    if (g_app == this)
        g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return FALSE; }

int CWinApp::Run()
{
    // Without the windowed layer there is no window to keep the loop going.
    if (!m_pMainWnd || !g_hooks.runMessageLoop)
        return 1;
    // MainLoopRunning is true just while the hook runs.
    g_running = true;
    int r = g_hooks.runMessageLoop();
    g_running = false;
    return r;
}

void CWinApp::SetRegistryKey(const char* company) { platform::profile::SetCompany(company ? company : ""); }

void CWinApp::LoadStdProfileSettings(UINT) {}

std::string CWinApp::GetProfileString(const char* section, const char* entry, const char* def)
{
    return platform::profile::GetString(section, entry, def ? def : "");
}

int CWinApp::GetProfileInt(const char* section, const char* entry, int def)
{
    return platform::profile::GetInt(section, entry, def);
}

BOOL CWinApp::WriteProfileString(const char* section, const char* entry, const char* value)
{
    return platform::profile::WriteString(section, entry, value ? value : "") ? TRUE : FALSE;
}

BOOL CWinApp::WriteProfileInt(const char* section, const char* entry, int value)
{
    return platform::profile::WriteInt(section, entry, value) ? TRUE : FALSE;
}

void CWinApp::BeginWaitCursor()
{
    if (g_hooks.setWaitCursor)
        g_hooks.setWaitCursor(true);
}

void CWinApp::EndWaitCursor()
{
    if (g_hooks.setWaitCursor)
        g_hooks.setWaitCursor(false);
}

// Asks for the window to be closed and keeps m_pMainWnd, unlike DestroyMainWindow.
void CWinApp::OnAppExit()
{
    if (m_pMainWnd && g_hooks.closeWindow)
        g_hooks.closeWindow(m_pMainWnd);
}

void CWinApp::DestroyMainWindow()
{
    CWnd* wnd = m_pMainWnd;
    // Cleared before the hook runs, so code called during the destruction finds no main window and
    // a second call does nothing.
    m_pMainWnd = nullptr;
    if (wnd && g_hooks.destroyWindow)
        g_hooks.destroyWindow(wnd);
}
