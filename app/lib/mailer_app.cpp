#include "app/lib/mailer_app.h"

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
