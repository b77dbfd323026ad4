#include <cstring>
#include <string>

#include "app/lib/mailer_app.h"
#include "mail/body_source.h"
#include "mail/outgoing_mail.h"
#include "mail/send.h"
#include "platform/console.h"
#include "platform/msgbox.h"

std::string CommandLineUsage()
{
    return "Usage: wendlow NAME ADDRESS [BODY-FILE [SUBJECT]]\n"
           "       wendlow [--compose]\n"
           "       wendlow --help | --version\n"
           "Sends one plain-text message to NAME <ADDRESS> through the Post Server stored in\n"
           "the profile, with the contents of BODY-FILE as its text. Without arguments\n"
           "Wendlow stays in the desktop's notification area; --compose also opens the\n"
           "composer. When Wendlow already runs there, it opens its composer instead.\n";
}

bool IsComposeOption(int argc, char** argv) { return argc == 2 && std::strcmp(argv[1], "--compose") == 0; }

BOOL CMailerApp::RunCommandLine(int argc, char** argv)
{
    if (argc <= 1)
        return TRUE;
    if (IsComposeOption(argc, argv)) {
        OpenComposerOnStart();
        return TRUE;
    }
    if (argc == 2) {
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

int CMailerApp::SendFromCommandLine(int argc, char** argv)
{
    // A fifth argument and any later ones change nothing.
    std::string strName = argv[1];
    std::string strAddress = argv[2];
    std::string strFile = argc > 3 ? argv[3] : "";
    std::string strSubject = argc > 4 ? argv[4] : "";

    std::string strText = ProfileAppendedText();

    // The file is read and checked before any connection: a missing file is not
    // created, a file that cannot be read is reported with the reason, and a NUL byte
    // stops the send. On the wire it is read again, piece by piece.
    CBodyFileSource source(strFile, strText);
    auto sourceFailure = [&]() {
        if (source.GetProblem() == CBodyFileSource::PROBLEM_NUL) {
            AfxMessageBox("The message file \"" + strFile + "\" holds a NUL byte; only plain text can be sent.");
            return EXIT_DATAERR;
        }
        AfxMessageBox("Cannot read the message file \"" + strFile + "\": " + source.GetError().GetErrorMessage() + ".");
        return EXIT_NOINPUT;
    };
    if (!strFile.empty() && !source.Check())
        return sourceFailure();

    COutgoingMail mail;
    mail.AddRecipient(strAddress, strName);
    mail.m_strSubject = strSubject;
    if (strFile.empty()) {
        mail.m_strBody = strText;
    } else {
        mail.m_bodySource = [&](std::string& piece) {
            BOOL bMore = source.NextPiece(piece);
            mail.m_bBodyFailed = source.GetProblem() != CBodyFileSource::PROBLEM_NONE;
            return bMore;
        };
        mail.m_bodyScan = source.GetScan();
    }

    CSendOutcome outcome = SendWithProfile(mail);
    // The file changed since it was checked: the connection has ended before the end
    // mark, and the file is what to report.
    if (outcome.failedStep == CSendOutcome::MESSAGE && source.GetProblem() != CBodyFileSource::PROBLEM_NONE)
        return sourceFailure();
    if (outcome.failedStep != CSendOutcome::SENT)
        AfxMessageBox(outcome.strError);
    return outcome.nExitStatus;
}
