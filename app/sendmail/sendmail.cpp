#include "app/sendmail/sendmail.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <memory>
#include <vector>

#include "mail/address_list.h"
#include "mail/body_spool.h"
#include "mail/deliver.h"
#include "mail/exit_status.h"
#include "mail/outbox.h"
#include "mail/sendmail_input.h"
#include "mail/sendmail_options.h"
#include "mail/smtp_message.h"
#include "platform/console.h"
#include "platform/profile.h"
#include "platform/socket.h"
#include "res/profile.h"
#include "res/settings.h"

namespace {

const char* const NAME = "wendlow-sendmail";

void Say(const std::string& text) { platform::WriteStderr(std::string(NAME) + ": " + text + "\n"); }

bool BreaksLine(const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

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

// A message that speaks MIME has settled its own encoding: its body is streamed as
// it is read, so memory stays the same whatever its size.
class CStreamedBody : public BodySource {
public:
    explicit CStreamedBody(CMessageReader& reader) : m_reader(reader) { m_reader.ReadBody(m_first, SMTP_BODY_PIECE); }
    Read Next(std::string& piece) override
    {
        if (!m_first.empty()) {
            piece.swap(m_first);
            m_first.clear();
            return Read::MORE;
        }
        BOOL bMore = m_reader.ReadBody(piece, SMTP_BODY_PIECE);
        if (m_reader.Failed() || m_reader.HasNul())
            return Read::FAILED;
        return bMore ? Read::MORE : Read::END;
    }
    std::string FailureText() const override
    {
        return m_reader.HasNul() ? "The message holds a NUL byte; only plain text can be sent. Nothing was sent."
                                 : std::string("Cannot read the message from standard input: ") +
                                       std::strerror(m_reader.GetError()) + "; nothing was sent.";
    }
    int FailureExitStatus() const override { return m_reader.HasNul() ? EXIT_DATAERR : EXIT_NOINPUT; }
    const CBodyScanner* Scan() const override { return nullptr; }
    unsigned long long Size() const override { return 0; }

private:
    CMessageReader& m_reader;
    std::string m_first;
};

// A message without MIME's header: whether it needs quoted-printable shows only at
// its end, and the header that says so goes first, so the body waits in the spool.
class CSpooledBody : public BodySource {
public:
    CSpooledBody() : m_spool(SPOOL_IN_MEMORY) {}
    // FALSE when the spool failed (Problem says why).
    bool Fill(CMessageReader& reader)
    {
        std::string piece;
        while (reader.ReadBody(piece, SMTP_BODY_PIECE)) {
            m_scan.Feed(piece.data(), piece.size());
            m_nSize += piece.size();
            if (!m_spool.Add(piece.data(), piece.size()))
                break;
            piece.clear();
        }
        m_scan.Finish();
        return !m_spool.Failed() && m_spool.Rewind();
    }
    std::string Problem() const { return m_spool.GetError(); }
    Read Next(std::string& piece) override
    {
        if (m_spool.Next(piece, SMTP_BODY_PIECE))
            return Read::MORE;
        return m_spool.Failed() ? Read::FAILED : Read::END;
    }
    std::string FailureText() const override
    {
        return "Cannot keep the message until it is sent: " + m_spool.GetError() + ".";
    }
    int FailureExitStatus() const override { return EXIT_TEMPFAIL; }
    const CBodyScanner* Scan() const override { return &m_scan; }
    unsigned long long Size() const override { return m_nSize; }

private:
    CBodySpool m_spool;
    CBodyScanner m_scan;
    unsigned long long m_nSize = 0;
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

// The failure as today's box shows it, with a refused recipient named first.
std::string FailureText(const Outcome& outcome)
{
    std::string text = outcome.text;
    if (!outcome.refusedRecipient.empty()) {
        // The server's own reply stays on the lines after.
        std::size_t nl = text.find('\n');
        text = "The Post Server refused the recipient <" + outcome.refusedRecipient + ">; nothing was sent." +
               (nl == std::string::npos ? "" : text.substr(nl));
    }
    return text;
}

std::string OnOneLine(std::string text)
{
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos;)
        text.replace(at, 1, " ");
    return text;
}

// A recipient without a domain (cron mails "root") goes where local mail is to go:
// the profile's Local Mail, else its return address.
void MapLocalRecipients(std::vector<std::string>& recipients, bool bVerbose)
{
    std::string local = TrimAddress(settings::Read(settings::LOCAL_MAIL));
    if (local.empty())
        local = ProfileReturnAddress();
    if (local.empty())
        return;
    std::vector<std::string> mapped;
    for (const std::string& r : recipients) {
        bool bLocal = r.find('@') == std::string::npos;
        if (bLocal && bVerbose)
            Say(r + " has no domain: sent to " + local);
        AddRecipients(mapped, {bLocal ? local : r});
    }
    recipients.swap(mapped);
}

// -bp: the Outbox in the form mailq shows a queue.
int ListOutbox()
{
    COutbox outbox;
    std::vector<OutboxEntry> waiting = outbox.List(COutbox::WAITING);
    std::vector<OutboxEntry> unsent = outbox.List(COutbox::UNSENT);
    if (waiting.empty() && unsent.empty()) {
        platform::WriteStdout("Mail queue is empty\n");
        return EXIT_SENT;
    }
    std::string out = "-Queue ID-                 --Size-- ----Arrival Time---- -Sender/Recipient-------\n";
    unsigned long long nBytes = 0;
    auto list = [&](const OutboxEntry& e, bool bUnsent) {
        char when[32] = {};
        std::tm tm{};
        localtime_r(&e.queued, &tm);
        std::strftime(when, sizeof when, "%a %b %e %H:%M:%S", &tm);
        char line[256];
        std::snprintf(line, sizeof line, "%-25s %9llu %s  ", (e.id + (bUnsent ? "!" : "")).c_str(), e.nSize, when);
        out += line + (e.returnPath.empty() ? std::string("<>") : e.returnPath) + "\n";
        if (!e.note.reason.empty())
            out += "(" + OnOneLine(e.note.reason) + ")\n";
        for (const Recipient& r : e.recipients)
            out += std::string(57, ' ') + r.address + "\n";
        out += "\n";
        nBytes += e.nSize;
    };
    for (const OutboxEntry& e : waiting)
        list(e, false);
    for (const OutboxEntry& e : unsent)
        list(e, true);
    std::size_t n = waiting.size() + unsent.size();
    out += "-- " + std::to_string((nBytes + 1023) / 1024) + " Kbytes in " + std::to_string(n) +
           (n == 1 ? " Request" : " Requests") + (unsent.empty() ? "" : " (! not sent, kept among the unsent)") + ".\n";
    if (outbox.GetState().bPaused)
        out += "The Outbox is paused: " + OnOneLine(outbox.GetState().pauseReason) + "\n";
    platform::WriteStdout(out);
    return EXIT_SENT;
}

// What a run did with the messages that did not go, one line each.
void SayRun(const OutboxRun& run, bool bSkipFirst)
{
    for (std::size_t i = bSkipFirst ? 1 : 0; i < run.messages.size(); ++i) {
        const OutboxResult& r = run.messages[i];
        if (r.what == OutboxResult::SENT || r.what == OutboxResult::BUSY)
            continue;
        const char* what = r.what == OutboxResult::KEPT ? "kept" : r.what == OutboxResult::UNSENT ? "moved to the unsent" : "moved aside";
        Say(r.id + (r.recipient.empty() ? "" : " to " + r.recipient) + ": " + what + ": " + OnOneLine(r.reason));
    }
}

// -q: every waiting message now, on one connection.
int RunQueue(const ServerSettings& settings, const CLoginSecret& secret)
{
    COutbox outbox;
    OutboxRun run = RunOutbox(outbox, settings, &secret, true);
    SayRun(run, false);
    int status = EXIT_SENT;
    for (const OutboxResult& r : run.messages) {
        if (r.what == OutboxResult::KEPT)
            status = run.bPaused && r.outcome.nExitStatus ? r.outcome.nExitStatus : EXIT_TEMPFAIL;
        else if ((r.what == OutboxResult::UNSENT || r.what == OutboxResult::ASIDE) && status == EXIT_SENT)
            status = EXIT_UNAVAILABLE;
    }
    if (run.bPaused)
        Say("The Outbox is paused until the login is mended and wendlow-sendmail -q (or Send Now) is run: " +
            OnOneLine(run.pauseReason));
    return status;
}

// A refusal with its text only, for one that has no outcome of its own.
Outcome PermanentFailure(const std::string& text)
{
    Outcome outcome;
    outcome.result = Outcome::PERMANENT;
    outcome.step = Outcome::MESSAGE;
    outcome.text = text;
    return outcome;
}

// The message goes into the Outbox first, as a mail transport takes it; then it and
// whatever else waits go on one connection. What cannot go now stays, and the
// caller hears 0.
int SendKeeping(const Submission& submission, const ServerSettings& settings, const CLoginSecret& secret)
{
    COutbox outbox;
    CPreparedMessage kept;
    std::string error;
    int status = EXIT_TEMPFAIL;
    if (!outbox.Prepare(submission, kept, error, &status)) {
        if (status != EXIT_CANTCREAT) {
            Say(error);
            return status;
        }
        // No Outbox to be had (a home that cannot be written): sent without it, as
        // before there was one; only a failure says why it was not kept.
        Outcome outcome = Deliver(submission, settings, &secret);
        if (outcome.step == Outcome::NONE)
            return EXIT_SENT;
        Say(FailureText(outcome) + "\n" + error);
        return outcome.nExitStatus;
    }
    if (!outbox.Commit(kept, "", error)) {
        Say(error);
        return EXIT_TEMPFAIL;
    }
    const std::string id = kept.Entry().id;
    OutboxRun run = RunOutbox(outbox, settings, &secret, false, &kept);
    const OutboxResult& own = run.messages.front();
    switch (own.what) {
    case OutboxResult::SENT:
        // Delivered; a QUIT without its answer is still told, as before.
        if (run.quit.step == Outcome::DISCONNECT)
            Say(run.quit.text);
        return EXIT_SENT;
    case OutboxResult::BUSY:
        return EXIT_SENT;
    case OutboxResult::UNSENT:
        Say(FailureText(own.outcome.text.empty() ? PermanentFailure(own.reason) : own.outcome));
        Say("It is kept among the unsent messages of the Outbox (" + id + ").");
        return own.outcome.nExitStatus ? own.outcome.nExitStatus : EXIT_UNAVAILABLE;
    default:
        break;
    }
    // Today's words for the failure, then where the message is.
    Say((own.outcome.text.empty() ? own.reason : FailureText(own.outcome)) + "\n" +
        "The message is kept in the Outbox (" + id + ") and sent later" +
        (run.bPaused ? ", once the login is mended and wendlow-sendmail -q is run." : "."));
    return EXIT_SENT;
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
    return "Usage: wendlow-sendmail [-t] [-i] [-f ADDRESS] [-F NAME] [-N NOTIFY] [-R RET] [-V ENVID]\n"
           "                        [--] [RECIPIENT...] < MESSAGE\n"
           "Sends the message on standard input through the Post Server stored in Wendlow's\n"
           "profile. -t also sends to the message's To, Cc and Bcc; -i (or -oi): a line\n"
           "holding only \".\" typed on a terminal does not end the message (a pipe is always\n"
           "read to its end); -f or -r: the envelope sender; -F: the\n"
           "sender's name for an added From; -N, -R and -V: delivery status notifications\n"
           "(NOTIFY, RET, ENVID) where the Post Server offers them. Other -o and -B options\n"
           "are ignored; -v names them. A message that cannot go now is kept in the Outbox\n"
           "and sent later; -q sends what waits there now, -bp lists it.\n";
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
    if (o.bVerbose) {
        for (const std::string& option : o.ignored)
            Say("ignoring " + option);
        for (const std::string& option : o.dsnGiven)
            Say(option + ": asked of the Post Server when it offers DSN, otherwise ignored");
    }

    if (!AfxSocketInit()) {
        Say("Windows Sockets Initialization Failed.");
        return EXIT_OSERR;
    }
    // A core application object only: the keyring's exchange needs its event loop.
    platform::ApplicationHost host(argv[0], true);
    platform::profile::SetCompany(PROFILE_COMPANY);
    platform::profile::SetApplication(PROFILE_APPLICATION);
    if (o.bListQueue)
        return ListOutbox();
    // The Post Server, its security and login: the same settings as the windowed program's.
    const ServerSettings settings = ServerSettings::FromProfile();
    std::string strReturn = ProfileReturnAddress();
    if (settings.strServer.empty()) {
        Say("No Post Server is set. Run Wendlow to be asked for it, or set POS in the [Options] section of " +
            platform::profile::StorePath() + ".");
        return EXIT_CONFIG;
    }
    // Before the message is read: on a terminal the password question comes first,
    // and a missing password fails before anything is read.
    CLoginSecret secret;
    if (!secret.Find(settings, strError)) {
        Say(strError);
        return EXIT_CONFIG;
    }
    if (o.bRunQueue)
        return RunQueue(settings, secret);
    std::string strSender = o.bSender ? TrimAddress(o.strSender) : strReturn;
    std::string strFromAddress = strReturn.empty() ? strSender : strReturn;
    // They may go into an added From line.
    if (BreaksLine(strFromAddress) || BreaksLine(o.strFullName)) {
        Say("Line breaks and NUL characters are not allowed in the sender's address or name.");
        return EXIT_DATAERR;
    }

    // A lone "." ends what is typed on a terminal; a pipe or a file is read to its
    // end, whatever lines it holds.
    CMessageReader reader(platform::ReadStdin, o.bDotEnds && platform::StdinIsTerminal());
    reader.ReadHeader();
    Submission submission;
    submission.form = Submission::Form::PASSED_ON;
    std::vector<std::string> recipients;
    AddRecipients(recipients, o.recipients);
    if (o.bFromHeaders) {
        for (const CHeaderField& f : reader.m_fields) {
            if (!HeaderNameIs(f.strName, "To") && !HeaderNameIs(f.strName, "Cc") && !HeaderNameIs(f.strName, "Bcc"))
                continue;
            std::vector<std::string> listed;
            for (const CMailbox& m : ParseMailboxes(f.Value())) {
                // Words where an address belongs would reach RCPT run together.
                if (m.bNotAnAddress) {
                    Say("The message's " + f.strName + " field names \"" + m.strName +
                        "\", which is not an address; nothing was sent.");
                    return EXIT_DATAERR;
                }
                listed.push_back(m.strAddress);
            }
            AddRecipients(recipients, listed);
        }
    }
    // A message that speaks MIME has settled its own encoding.
    const bool bMime =
        reader.Find("MIME-Version") || reader.Find("Content-Type") || reader.Find("Content-Transfer-Encoding");
    if (bMime) {
        submission.body = std::make_shared<CStreamedBody>(reader);
    } else {
        auto spooled = std::make_shared<CSpooledBody>();
        if (!spooled->Fill(reader)) {
            Say("Cannot keep the message until it is sent: " + spooled->Problem() + ".");
            return EXIT_TEMPFAIL;
        }
        submission.body = spooled;
    }
    if (int status = CheckInput(reader); status != EXIT_SENT)
        return status;
    if (recipients.empty()) {
        Say("No recipients: the message names none in To, Cc or Bcc.");
        return EXIT_DATAERR;
    }
    MapLocalRecipients(recipients, o.bVerbose);
    for (const std::string& r : recipients)
        submission.AddRecipient(RecipientKind::TO, r);
    submission.returnPath = strSender;
    submission.fromAddress = strFromAddress;
    submission.fromName = o.strFullName;
    submission.fields = reader.m_fields;
    submission.dsn = o.dsn;

    if (settings::Read(settings::SENDMAIL_KEEP) == 1)
        return SendKeeping(submission, settings, secret);
    Outcome outcome = Deliver(submission, settings, &secret);
    if (outcome.step == Outcome::NONE)
        return EXIT_SENT;
    // After a failed QUIT the message is delivered; sending again would double it.
    Say(FailureText(outcome));
    return outcome.nExitStatus;
}
