#include <cstring>
#include <string>
#include <vector>

#include "app/lib/mailer_app.h"
#include "mail/outgoing_mail.h"
#include "mail/server_login.h"
#include "mail/smtp_session.h"
#include "platform/console.h"
#include "platform/file.h"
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

    const CServerSettings settings = CServerSettings::FromProfile();
    std::string strFrom = GetProfileString("Options", "EM", "");
    std::string strText;
    if (GetProfileInt("Options", "Add Text", 1) == 2)
        strText = "\n\n" + GetProfileString("Options", "Text", "");

    // The whole file, or nothing is sent: a missing file is not created, and a
    // file that cannot be read is reported with the reason.
    std::string strBody;
    if (!strFile.empty()) {
        CFile file;
        CFileException error;
        bool ok = file.Open(strFile.c_str(), CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary, &error);
        bool bNul = false;
        if (ok) {
            // Line ends and dots are settled on the way to the wire, piece by piece.
            // Memory follows what was read, never the size the file claims (a sparse
            // file or a device claims anything), and the first NUL ends the read:
            // /dev/zero never ends by itself.
            std::vector<char> chunk(256 * 1024);
            for (;;) {
                LONGLONG n = file.Read(chunk.data(), chunk.size(), &error);
                if (n <= 0) {
                    ok = n == 0;
                    break;
                }
                if (std::memchr(chunk.data(), '\0', static_cast<std::size_t>(n))) {
                    bNul = true;
                    break;
                }
                strBody.append(chunk.data(), static_cast<std::size_t>(n));
            }
        }
        if (!ok) {
            AfxMessageBox("Cannot read the message file \"" + strFile + "\": " + error.GetErrorMessage() + ".");
            return EXIT_NOINPUT;
        }
        if (bNul) {
            AfxMessageBox("The message file \"" + strFile + "\" holds a NUL byte; only plain text can be sent.");
            return EXIT_DATAERR;
        }
    }
    strBody += strText;

    CSmtpSession session(settings.strServer, settings.DefaultPort());
    std::string strLoginError;
    if (!PrepareLogin(session, settings, strLoginError)) {
        AfxMessageBox(strLoginError);
        return EXIT_CONFIG;
    }
    COutgoingMail mail;
    mail.m_strFrom = strFrom;
    mail.AddRecipient(strAddress, strName);
    mail.m_strSubject = strSubject;
    mail.m_strBody = std::move(strBody);

    if (!session.Connect()) {
        AfxMessageBox(session.GetLastErrorText());
        return settings.strServer.empty() ? EXIT_CONFIG : ExitStatusOf(session);
    }
    if (!session.SendMail(mail)) {
        AfxMessageBox(session.GetLastErrorText());
        return ExitStatusOf(session);
    }
    if (!session.Disconnect()) {
        // The server has accepted the message; sending it again would deliver it twice.
        AfxMessageBox(session.GetLastErrorText());
    }
    return EXIT_SENT;
}
