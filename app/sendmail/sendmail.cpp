#include "app/sendmail/sendmail.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "mail/address_list.h"
#include "mail/body_encoder.h"
#include "mail/body_scanner.h"
#include "mail/body_spool.h"
#include "mail/exit_status.h"
#include "mail/header_text.h"
#include "mail/sendmail_input.h"
#include "mail/sendmail_options.h"
#include "mail/server_login.h"
#include "mail/smtp_session.h"
#include "platform/console.h"
#include "platform/profile.h"
#include "platform/socket.h"
#include "res/profile.h"
#include "res/settings.h"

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

// Past this, a body that must be read whole before its header goes out waits in a
// scratch file: a cron mail or a patch never touches the disk, and memory stays the
// same for a body of any size.
constexpr std::size_t SPOOL_IN_MEMORY = 1024 * 1024;

// A failed read or a NUL byte: nothing is sent.
int CheckInput(const CMessageReader& reader)
{
    if (reader.Failed()) {
        Say(std::string("Cannot read the message from standard input: ") + std::strerror(reader.GetError()) +
            "; nothing was sent.");
        return EXIT_NOINPUT;
    }
    if (reader.HeaderTooLong()) {
        Say("The message's header is longer than 1 MiB; nothing was sent.");
        return EXIT_DATAERR;
    }
    if (reader.HasNul()) {
        Say("The message holds a NUL byte; only plain text can be sent. Nothing was sent.");
        return EXIT_DATAERR;
    }
    return EXIT_SENT;
}

// A message without MIME's header gets the windowed program's rules: quoted-printable
// for a body that would be misread as it is, encoded words for a subject or a display
// name beyond ASCII. (A group list is left as it came.)
void EncodeHeaderFor(CMessageReader& reader, const CBodyScanner& scan, COutgoingMail& mail)
{
    for (CHeaderField& f : reader.m_fields) {
        std::string value = f.Value();
        bool bHigh = std::any_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) > 127; });
        if (!bHigh)
            continue;
        if (HeaderNameIs(f.strName, "Subject")) {
            f.strRaw = FormatSubjectField(value);
            continue;
        }
        bool bGroup = false;
        std::vector<std::pair<std::string, std::string>> list;
        for (const CMailbox& m : ParseMailboxes(value, &bGroup))
            list.emplace_back(m.strAddress, m.strName);
        bool bAddresses = HeaderNameIs(f.strName, "From") || HeaderNameIs(f.strName, "To") ||
                          HeaderNameIs(f.strName, "Cc") || HeaderNameIs(f.strName, "Reply-To") ||
                          HeaderNameIs(f.strName, "Sender");
        // The To line's form under the field's own name.
        if (bAddresses && !bGroup && !list.empty())
            f.strRaw = f.strName + ":" + FormatToField(list).substr(3);
    }
    mail.m_bodyMode = scan.NeedsQuotedPrintable() ? CBodyEncoder::QUOTED_PRINTABLE : CBodyEncoder::PLAIN;
    for (const auto& [name, value] : MimeFieldsFor(scan))
        reader.Add(name, value);
}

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
           "sender's name for an added From. Other -o, -B and -N options are ignored; -v names\n"
           "them.\n";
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
    // A core application object only: the keyring's exchange needs its event loop.
    platform::ApplicationHost host(argv[0], true);
    platform::profile::SetCompany(PROFILE_COMPANY);
    platform::profile::SetApplication(PROFILE_APPLICATION);
    // The Post Server, its security and login: the same settings as the windowed program's.
    const CServerSettings settings = CServerSettings::FromProfile();
    std::string strReturn = settings::Read(settings::RETURN_ADDRESS);
    if (settings.strServer.empty()) {
        Say("No Post Server is set. Run Wendlow to be asked for it, or set POS in the [Options] section of " +
            platform::profile::StorePath() + ".");
        return EXIT_CONFIG;
    }
    // Before the message is read: on a terminal the password question comes first,
    // and a missing password fails before anything is read.
    CSendmailSession session(settings.strServer, settings.DefaultPort());
    if (!PrepareLogin(session, settings, strError)) {
        Say(strError);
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
    // A message that speaks MIME has settled its own encoding.
    const bool bMime =
        reader.Find("MIME-Version") || reader.Find("Content-Type") || reader.Find("Content-Transfer-Encoding");
    // Without any address for it, a From is better left to the server than made up.
    if (!reader.Find("From") && !strFromAddress.empty()) {
        if (o.strFullName.empty())
            reader.Add("From", strFromAddress);
        else  // the name in the form, and with the encoding, of the windowed program's To
            reader.m_fields.push_back(CHeaderField{"From", "From:" + FormatToField({{strFromAddress, o.strFullName}}).substr(3)});
    }
    if (!reader.Find("Date"))
        reader.Add("Date", FormatMailDate(std::time(nullptr)));
    if (!reader.Find("Message-ID"))
        reader.Add("Message-ID", MakeMessageId(strFromAddress));

    COutgoingMail mail;
    CBodySpool spool(SPOOL_IN_MEMORY);
    std::string first;
    if (bMime) {
        // Streamed as it is read: memory stays the same whatever the body's size. A
        // body that cannot be read whole ends the send before its end mark, so the
        // server keeps nothing.
        reader.ReadBody(first, SMTP_BODY_PIECE);
        mail.m_bodySource = [&reader, &mail, &first](std::string& piece) -> BOOL {
            if (!first.empty()) {
                piece.swap(first);
                first.clear();
                return TRUE;
            }
            BOOL bMore = reader.ReadBody(piece, SMTP_BODY_PIECE);
            if (reader.Failed() || reader.HasNul())
                mail.m_bBodyFailed = TRUE;
            return bMore && !mail.m_bBodyFailed;
        };
    } else {
        // Whether it needs quoted-printable shows only at its end, and the header that
        // says so goes first: the body waits in the spool.
        CBodyScanner scan;
        std::string piece;
        while (reader.ReadBody(piece, SMTP_BODY_PIECE)) {
            scan.Feed(piece.data(), piece.size());
            if (!spool.Add(piece.data(), piece.size()))
                break;
            piece.clear();
        }
        scan.Finish();
        if (spool.Failed() || !spool.Rewind()) {
            Say("Cannot keep the message until it is sent: " + spool.GetError() + ".");
            return EXIT_TEMPFAIL;
        }
        EncodeHeaderFor(reader, scan, mail);
        mail.m_bodySource = [&spool](std::string& piece) -> BOOL { return spool.Next(piece, SMTP_BODY_PIECE); };
    }
    if (int status = CheckInput(reader); status != EXIT_SENT)
        return status;
    if (recipients.empty()) {
        Say("No recipients: the message names none in To, Cc or Bcc.");
        return EXIT_DATAERR;
    }
    for (const std::string& r : recipients)
        mail.AddRecipient(r, "");
    mail.m_strFrom = strSender;
    mail.m_strHeader = reader.HeaderText();

    if (!session.Connect()) {
        Say(session.GetLastErrorText());
        return ExitStatusOf(session);
    }
    if (!session.SendMail(mail)) {
        if (mail.m_bBodyFailed)
            return CheckInput(reader);
        std::string text = session.GetLastErrorText();
        if (std::string refused = session.GetRefusedRecipient(); !refused.empty()) {
            // The server's own reply stays on the lines after.
            std::size_t nl = text.find('\n');
            text = "The Post Server refused the recipient <" + refused + ">; nothing was sent." +
                   (nl == std::string::npos ? "" : text.substr(nl));
        }
        Say(text);
        return ExitStatusOf(session);
    }
    if (!session.Disconnect())
        Say(session.GetLastErrorText());  // the message is delivered; sending again would double it
    return EXIT_SENT;
}
