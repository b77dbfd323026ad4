#include "app/sendmail/sendmail.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "mail/exit_status.h"
#include "mail/header_text.h"
#include "mail/sendmail_input.h"
#include "mail/smtp_session.h"
#include "platform/console.h"
#include "platform/profile.h"
#include "platform/socket.h"

namespace {

const char* const NAME = "wendlow-sendmail";

void Say(const std::string& text) { platform::WriteStderr(std::string(NAME) + ": " + text + "\n"); }

bool BreaksLine(const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

// The message goes out as the reader built it: its own header, and the body as it
// came. The data then ends with the body's last line end, not with one more.
class CSendmailSession : public CSmtpSession {
public:
    CSendmailSession(const std::string& strServer, int nPort) : CSmtpSession(strServer, nPort)
    {
        // The message as it came: nothing after its last line.
        m_bEmptyLineAfterBody = FALSE;
    }

protected:
    BOOL PrepareMail(COutgoingMail& mail) override { return CheckEnvelope(mail); }
};

void AddRecipients(std::vector<std::string>& to, const std::vector<std::string>& more)
{
    // Named twice (in To and as an argument, say), delivered once.
    for (const std::string& a : more) {
        bool bSeen = std::any_of(to.begin(), to.end(), [&](const std::string& b) { return HeaderNameIs(a, b); });
        if (!bSeen)
            to.push_back(a);
    }
}

}  // namespace

bool IsSendmailName(const char* argv0)
{
    // Mailers start their MTA as "sendmail" (s-nail's default argv[0]), so both the
    // name given and the link that was executed count.
    auto named = [](const std::string& path) {
        std::string base = path.substr(path.rfind('/') + 1);
        return base == NAME || base == "sendmail";
    };
    return (argv0 && named(argv0)) || named(platform::ExecutedPath());
}

std::string SendmailUsage()
{
    return "Usage: wendlow-sendmail [-t] [-i] [-f ADDRESS] [-F NAME] [--] [RECIPIENT...] < MESSAGE\n"
           "Sends the message on standard input through the Post Server stored in Wendlow's\n"
           "profile. -t also sends to the message's To, Cc and Bcc; -i (or -oi): a line\n"
           "holding only \".\" does not end the message; -f or -r: the envelope sender; -F: the\n"
           "sender's name for an added From. Other -o, -B and -N options, and -v, are ignored.\n";
}

int RunSendmail(int argc, char** argv)
{
    platform::SetConsoleMode(true);
    SendmailOptions o;
    std::string strError;
    if (!ParseSendmailArguments(std::vector<std::string>(argv + std::min(argc, 1), argv + argc), o, strError)) {
        Say(strError);
        platform::WriteStderr(SendmailUsage());
        return EXIT_USAGE;
    }
    if (o.bHelp || o.bVersion) {
        platform::WriteStdout(o.bHelp ? SendmailUsage() : std::string(NAME) + " " WENDLOW_VERSION "\n");
        return EXIT_SENT;
    }
    if (o.bVerbose)
        for (const std::string& option : o.ignored)
            Say("ignoring " + option);

    if (!AfxSocketInit()) {
        Say("Windows Sockets Initialization Failed.");
        return EXIT_OSERR;
    }
    platform::profile::SetCompany("Corvane");
    platform::profile::SetApplication("Wendlow");
    std::string strServer = platform::profile::GetString("Options", "POS", "");
    std::string strReturn = platform::profile::GetString("Options", "EM", "");
    if (strServer.empty()) {
        Say("No Post Server is set. Run Wendlow to be asked for it, or set POS in the [Options] section of " +
            platform::profile::StorePath() + ".");
        return EXIT_CONFIG;
    }
    std::string strSender = o.bSender ? o.strSender : strReturn;
    std::string strFromAddress = strReturn.empty() ? strSender : strReturn;
    // They may go into an added From line.
    if (BreaksLine(strFromAddress) || BreaksLine(o.strFullName)) {
        Say("Line breaks and NUL characters are not allowed in the sender's address or name.");
        return EXIT_DATAERR;
    }

    CMessageReader reader(platform::ReadStdin, o.bDotEnds);
    reader.ReadHeader();
    std::vector<std::string> recipients;
    AddRecipients(recipients, o.recipients);
    if (o.bFromHeaders)
        for (const CHeaderField& f : reader.m_fields)
            if (HeaderNameIs(f.strName, "To") || HeaderNameIs(f.strName, "Cc") || HeaderNameIs(f.strName, "Bcc"))
                AddRecipients(recipients, ParseAddressList(f.Value()));
    reader.Remove("Bcc");
    reader.Remove("Resent-Bcc");
    if (!reader.Find("From"))
        reader.Add("From", o.strFullName.empty() ? strFromAddress : o.strFullName + " <" + strFromAddress + ">");
    if (!reader.Find("Date"))
        reader.Add("Date", FormatMailDate(std::time(nullptr)));
    if (!reader.Find("Message-ID"))
        reader.Add("Message-ID", MakeMessageId(strFromAddress));

    COutgoingMail mail;
    while (reader.ReadBody(mail.m_strBody, SMTP_BODY_PIECE)) {
    }
    if (reader.Failed()) {
        Say(std::string("Cannot read the message from standard input: ") + std::strerror(reader.GetError()) + ".");
        return EXIT_NOINPUT;
    }
    if (recipients.empty()) {
        Say("No recipients: the message names none in To, Cc or Bcc.");
        return EXIT_DATAERR;
    }
    for (const std::string& r : recipients)
        mail.AddRecipient(r, "");
    mail.m_strFrom = strSender;
    mail.m_strHeader = reader.HeaderText();

    CSendmailSession session(strServer, 25);
    if (!session.Connect()) {
        Say(session.GetLastErrorText());
        return ExitStatusOf(session);
    }
    if (!session.SendMail(mail)) {
        std::string refused = session.GetRefusedRecipient();
        Say(session.GetLastErrorText() + (refused.empty() ? "" : " (recipient <" + refused + "> refused; nothing was sent)"));
        return ExitStatusOf(session);
    }
    if (!session.Disconnect())
        Say(session.GetLastErrorText());  // the message is delivered; sending again would double it
    return EXIT_SENT;
}
