// The application object.
#pragma once

#include "platform/winapp.h"

class CMailerApp : public CWinApp {
public:
    CMailerApp();
    ~CMailerApp() override;

    BOOL InitInstance() override;

    // TRUE: stay resident (no arguments); FALSE: end (after a send, or a refused command line).
    BOOL RunCommandLine(int argc, char** argv);

    // ID_APP_ABOUT: the About box.
    void OnAbout();

    // Process exit status of the last command-line run (0 when the message was sent).
    int m_nExitCode = 0;

    DECLARE_MESSAGE_MAP()
};

extern CMailerApp theApp;
