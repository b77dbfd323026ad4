#include "app/lib/mailer_app.h"

CMailerApp theApp;

CMailerApp::CMailerApp() = default;

CMailerApp::~CMailerApp() = default;

BEGIN_MESSAGE_MAP(CMailerApp, CWinApp)
    ON_COMMAND(ID_APP_ABOUT, OnAbout)
END_MESSAGE_MAP()
