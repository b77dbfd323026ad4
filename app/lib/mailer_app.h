// The application object.
#pragma once

#include <string>

#include "mail/exit_status.h"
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

private:
    int SendFromCommandLine(int argc, char** argv);

    DECLARE_MESSAGE_MAP()
};

extern CMailerApp theApp;

// What needs a display: the windowed module (app/gui) hands these over when it is
// loaded; InitInstance calls them only when there is one.
struct WindowedSteps {
    // Creates the hidden main window with its notification-area icon; FALSE ends the program.
    BOOL (*createMainWindow)();
    // The windowed Post Server prompt; it stores a non-empty answer as Options "POS".
    void (*runPostServerPrompt)();
    void (*showAbout)();
    // See HandOverToRunningInstance and OpenComposerOnStart below.
    BOOL (*handOverToRunningInstance)();
    void (*openComposerOnStart)();
};
void SetWindowedSteps(const WindowedSteps* steps);
BOOL CreateMainWindow();
void RunPostServerPrompt();

// The Post Server question on the terminal (console mode), when standard input is
// one: repeated until the answer is not empty or the input ends; a non-empty
// answer is stored as Options "POS".
void AskPostServerOnTerminal();

// The application's id on the desktop: its bus name, its AppStream id.
#define WENDLOW_APP_ID "example.corvane.Wendlow"

// Without arguments or with --compose only: TRUE when another resident Wendlow of
// this session took the request for a composer, so this start ends. Otherwise this
// process is the resident one (or there is no session bus to ask).
BOOL HandOverToRunningInstance();
// --compose: the composer opens once the resident start is done.
void OpenComposerOnStart();
bool IsComposeOption(int argc, char** argv);

// The usage text that --help prints.
std::string CommandLineUsage();
