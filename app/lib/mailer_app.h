// The application object.
#pragma once

#include <string>

#include "platform/winapp.h"

class CSmtpSession;

// Process exit statuses (the sysexits convention).
constexpr int EXIT_SENT = 0;
constexpr int EXIT_USAGE = 64;        // wrong number of arguments
constexpr int EXIT_DATAERR = 65;      // a line break in an argument, a NUL in the body file
constexpr int EXIT_NOINPUT = 66;      // the body file cannot be read
constexpr int EXIT_UNAVAILABLE = 69;  // refused for good (5xx), no connection, no desktop
constexpr int EXIT_OSERR = 71;        // no sockets in this process
constexpr int EXIT_TEMPFAIL = 75;     // refused for now (4xx), time-out, connection lost
constexpr int EXIT_CONFIG = 78;       // no Post Server in the profile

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
    static int ExitStatusOf(const CSmtpSession& session);

    DECLARE_MESSAGE_MAP()
};

extern CMailerApp theApp;

// Start-up steps that need a display; InitInstance calls them only when there is one.
// Creates the hidden main window with its notification-area icon; FALSE ends the program.
BOOL CreateMainWindow();
// The windowed Post Server prompt; it stores a non-empty answer as Options "POS".
void RunPostServerPrompt();

// The Post Server question on the terminal (console mode), when standard input is
// one: repeated until the answer is not empty or the input ends; a non-empty
// answer is stored as Options "POS".
void AskPostServerOnTerminal();

// The usage text that --help prints.
std::string CommandLineUsage();
