#include "app/lib/mailer_app.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/lib/compose_arguments.h"
#include "mail/attachment.h"
#include "mail/body_source.h"
#include "mail/mailto.h"
#include "mail/deliver.h"
#include "mail/smtp_session.h"
#include "mail/outbox.h"
#include "mail/oauth_sign_in.h"
#include "platform/console.h"
#include "platform/msgbox.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/socket.h"
#include "res/profile.h"
#include "res/settings.h"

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

bool IsSignInOption(const char* arg)
{
    std::string a = arg ? arg : "";
    return a == "--sign-in" || a == "--sign-out";
}

bool HasDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* v = std::getenv(name); v && *v)
            return true;
    return false;
}

// wendlow --sign-in: the address goes to the terminal (and to the browser when a
// desktop is there); the answer comes to the loopback listener.
int SignInOnTerminal()
{
    const ServerSettings settings = ServerSettings::FromProfile();
    COAuthSignIn signIn;
    std::string url, text;
    if (!signIn.Begin(settings, url, text)) {
        AfxMessageBox(text);
        return EXIT_CONFIG;
    }
    platform::WriteStdout("To sign in " + settings.strUser + ", open this address in a browser:\n\n  " + url +
                          "\n\nWendlow waits for the browser's answer at http://127.0.0.1:" +
                          std::to_string(signIn.Port()) + "/ (from another machine: ssh -L " +
                          std::to_string(signIn.Port()) + ":127.0.0.1:" + std::to_string(signIn.Port()) + ").\n");
    if (HasDisplay()) {
        std::string why;
        platform::StartCommand({"xdg-open", url}, why, 3000);
    }
    COAuthSignIn::Step step = signIn.Wait(SIGN_IN_TIME_LIMIT_MS, text);
    if (step == COAuthSignIn::SIGNED_IN) {
        platform::WriteStdout(text + "\n");
        if (!settings.bOAuth2)
            platform::WriteStdout("Set Login=OAuth2 in the [Options] section of " + platform::profile::StorePath() +
                                  " to send with it.\n");
        return EXIT_SENT;
    }
    if (step == COAuthSignIn::WAITING)
        text = "No answer came from the browser in time; nothing was stored.";
    signIn.Cancel();
    AfxMessageBox(text);
    return EXIT_CONFIG;
}

int SignOutOnTerminal()
{
    const ServerSettings settings = ServerSettings::FromProfile();
    std::string error;
    if (settings.strUser.empty()) {
        AfxMessageBox("No user name is set, so nobody is signed in.");
        return EXIT_CONFIG;
    }
    if (!SignOut(settings, error)) {
        AfxMessageBox(error);
        return EXIT_UNAVAILABLE;
    }
    platform::WriteStdout("Signed out " + settings.strUser + ".\n");
    return EXIT_SENT;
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

    // Signing in and out needs no window and no Post Server.
    if (m_argc == 2 && IsSignInOption(m_argv[1])) {
        m_nExitCode = std::strcmp(m_argv[1], "--sign-in") == 0 ? SignInOnTerminal() : SignOutOnTerminal();
        return FALSE;
    }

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

    if (settings::Read(settings::POST_SERVER).empty()) {
        if (!platform::IsConsoleMode()) {
            RunPostServerPrompt();
        } else {
            AskPostServerOnTerminal();
            // A wrong argument count is reported as such, below.
            if (m_argc >= 3 && settings::Read(settings::POST_SERVER).empty()) {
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
        if (answer.empty()) {
            AfxMessageBox("You must enter the address of your Post Server for Wendlow to work.", MB_OK | MB_ICONEXCLAMATION);
        } else if (std::string problem = PostServerProblem(answer); !problem.empty()) {
            // Refused now, as the dialog refuses it, not at the first send.
            AfxMessageBox(problem, MB_OK | MB_ICONEXCLAMATION);
        } else {
            settings::Write(settings::POST_SERVER, answer);
            return;
        }
    }
}

// ---- the command line ----

std::string CommandLineUsage()
{
    return "Usage: wendlow [--queue] [--cc ADDR]... [--bcc ADDR]... [--attach FILE]... NAME ADDRESS [BODY-FILE [SUBJECT]]\n"
           "       wendlow [--compose [--to ADDR] [--cc ADDR] [--bcc ADDR] [--subject TEXT]\n"
           "                          [--body-file FILE] [--attach FILE] [MAILTO-LINK]]\n"
           "       wendlow MAILTO-LINK\n"
           "       wendlow --sign-in | --sign-out\n"
           "       wendlow --help | --version\n"
           "Sends one plain-text message to NAME <ADDRESS> through the Post Server stored in\n"
           "the profile, with the contents of BODY-FILE as its text, a copy to each --cc\n"
           "and a blind copy to each --bcc address, and each --attach file attached. Without\n"
           "arguments Wendlow stays in the desktop's notification area; --compose also opens\n"
           "the composer, filled in from its options or from a mailto: link (files a link\n"
           "names are shown and sent only when you press Send). When Wendlow already runs\n"
           "there, it opens its composer instead.\n"
           "--queue: a message that cannot go now is kept in the Outbox and sent later.\n"
           "--sign-in signs the profile's User in with OAuth 2.0 through a browser;\n"
           "--sign-out removes that sign-in from the keyring.\n";
}

bool IsComposeOption(int argc, char** argv)
{
    return AsksForComposer(std::vector<std::string>(argv + 1, argv + argc));
}

BOOL CMailerApp::RunCommandLine(int argc, char** argv)
{
    if (argc <= 1)
        return TRUE;
    if (IsComposeOption(argc, argv)) {
        OpenComposerOnStart();
        return TRUE;
    }
    if (argc == 2 && !LooksLikeMailto(argv[1])) {
        std::string arg = argv[1];
        m_nExitCode = EXIT_SENT;
        if (arg == "--help") {
            platform::WriteStdout(CommandLineUsage());
        } else if (arg == "--version") {
            platform::WriteStdout("wendlow " WENDLOW_VERSION "\n");
        } else {
            AfxMessageBox("Incorrect number of arguments used.");
            if (platform::IsConsoleMode())
                platform::WriteStderr(CommandLineUsage());
            m_nExitCode = EXIT_USAGE;
        }
        return FALSE;
    }
    m_nExitCode = SendFromCommandLine(argc, argv);
    return FALSE;
}

namespace {

// --queue: the message in its finished form first, tried once, and kept in the
// Outbox when it cannot go now. FALSE when the Outbox cannot take it (error says
// why): then it goes as without --queue.
bool SendOrKeep(const Submission& submission, int& status, std::string& error)
{
    COutbox outbox;
    CPreparedMessage prepared;
    if (!outbox.Prepare(submission, prepared, error, &status)) {
        // No Outbox to be had: the message goes as without --queue.
        if (status == EXIT_CANTCREAT)
            return false;
        // The message's own fault, or a full disk on the way; nothing was sent.
        AfxMessageBox(error);
        return true;
    }
    Outcome outcome = DeliverPrepared(outbox, prepared, ServerSettings::FromProfile());
    status = outcome.nExitStatus;
    if (VerdictOf(outcome) == OutboxVerdict::KEEP) {
        std::string why;
        if (outbox.Commit(prepared, outcome.text, why)) {
            platform::WriteStderr(outcome.text + "\nThe message is kept in the Outbox (" + prepared.Entry().id +
                                  ") and sent later.\n");
            status = EXIT_SENT;
            return true;
        }
        AfxMessageBox(outcome.text + "\n" + why);
        return true;
    }
    if (outcome.step != Outcome::NONE)
        AfxMessageBox(outcome.text);
    return true;
}

}  // namespace

int CMailerApp::SendFromCommandLine(int argc, char** argv)
{
    SendOptions options;
    std::string error;
    if (!ParseSendArguments(std::vector<std::string>(argv + 1, argv + argc), options, error) ||
        options.positional.size() < 2) {
        AfxMessageBox(error.empty() ? "Incorrect number of arguments used." : error);
        if (platform::IsConsoleMode())
            platform::WriteStderr(CommandLineUsage());
        return EXIT_USAGE;
    }
    // A fifth positional word and any later ones change nothing.
    const std::vector<std::string>& pos = options.positional;
    std::string strName = pos[0];
    std::string strAddress = pos[1];
    std::string strFile = pos.size() > 2 ? pos[2] : "";
    std::string strSubject = pos.size() > 3 ? pos[3] : "";

    // Every file is checked before any connection, as the body file is.
    for (const std::string& path : options.attach) {
        std::string problem = AttachmentProblem(path);
        if (!problem.empty()) {
            AfxMessageBox(problem);
            return EXIT_NOINPUT;
        }
    }

    std::string strText = ProfileAppendedText();

    // The file is read and checked before any connection: a missing file is not
    // created, a file that cannot be read is reported with the reason, and a NUL byte
    // stops the send. On the wire it is read again, piece by piece.
    auto source = std::make_shared<CBodyFileSource>(strFile, strText);
    if (!strFile.empty() && !source->Check()) {
        AfxMessageBox(source->FailureText());
        return source->FailureExitStatus();
    }

    Submission submission;
    submission.SetReturnPath(ProfileReturnAddress());
    submission.AddRecipient(RecipientKind::TO, strAddress, strName);
    for (const std::string& cc : options.cc)
        if (!AddRecipientsFromField(submission, RecipientKind::CC, cc, error)) {
            AfxMessageBox(error);
            return EXIT_USAGE;
        }
    for (const std::string& bcc : options.bcc)
        if (!AddRecipientsFromField(submission, RecipientKind::BCC, bcc, error)) {
            AfxMessageBox(error);
            return EXIT_USAGE;
        }
    for (const std::string& path : options.attach)
        submission.attachments.push_back(Attachment{path, ""});
    submission.subject = strSubject;
    submission.body = strFile.empty() ? TextBody(strText) : source;

    if (options.bQueue) {
        int status = EXIT_SENT;
        std::string error;
        if (SendOrKeep(submission, status, error))
            return status;
        platform::WriteStderr(error + "\n");
    }
    Outcome outcome = Deliver(submission, ServerSettings::FromProfile());
    if (outcome.step != Outcome::NONE)
        AfxMessageBox(outcome.text);
    return outcome.nExitStatus;
}
