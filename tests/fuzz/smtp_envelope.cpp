// A whole send to a well-behaved peer on loopback, with the message's fields from
// the input (0xFF between them: return address, address, name, subject, body).
// Whatever the fields, nothing they hold may reach the wire as more than itself:
// - the commands are the exchange's own, in order, and nothing follows the end mark
//   but QUIT (no field ended a command or the data early);
// - MAIL and RCPT carry exactly the address between their brackets (no parameters);
// - every header line is one of the session's fields or a folded continuation;
// - every line ends in CR LF, and a session that refuses the message sends no MAIL.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "mail/smtp_session.h"
#include "tests/fuzz/loopback.h"

namespace {

int g_listener = -1;
int g_port = 0;

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

// Answers every command as a plain server does; keeps the commands and the data.
struct Peer {
    std::vector<std::string> commands;
    std::string data;

    void Serve(int fd)
    {
        std::string buffer, line;
        auto say = [fd](const char* text) { ::send(fd, text, std::char_traits<char>::length(text), MSG_NOSIGNAL); };
        auto readLine = [&] { return ReadLine(fd, buffer, line); };
        say("220 peer.example ESMTP\r\n");
        while (readLine()) {
            commands.push_back(line);
            std::string verb = line.substr(0, 4);
            if (verb == "QUIT") {
                say("221 bye\r\n");
                return;
            }
            if (verb != "DATA") {
                say("250 peer.example\r\n");
                continue;
            }
            say("354 go ahead\r\n");
            // Up to the first end mark; whatever comes after it is a command.
            while (readLine()) {
                if (line == ".")
                    break;
                data += line + "\r\n";
            }
            say("250 queued\r\n");
        }
    }
};

bool EndsWith(const std::string& s, const std::string& end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_listener = ListenOnLoopback(g_port);
    SmtpTimeouts t;
    t.connect = t.greeting = t.helo = t.mail = t.rcpt = t.data = t.endOfData = t.quit = t.send = 5000;
    CSmtpSession::SetTimeoutsForTesting(t);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] == 0xFF)
            fields.emplace_back();
        else
            fields.back() += static_cast<char>(bytes[i]);
    }
    fields.resize(5);
    // As given, blanks and all: the session's own checks are under test.
    Submission mail;
    mail.returnPath = mail.fromAddress = fields[0];
    mail.recipients.push_back(Recipient{RecipientKind::TO, fields[1], fields[2]});
    mail.subject = fields[3];
    mail.body = TextBody(fields[4]);

    Peer peer;
    std::thread server = ServeOneConnection(g_listener, [&peer](int fd) { peer.Serve(fd); });
    bool sent = false;
    int failure = SMTP_FAILURE_NONE;
    {
        CSmtpSession session("127.0.0.1:" + std::to_string(g_port), 25);
        Check(session.Connect() == TRUE, "no connection to a willing peer");
        sent = session.SendMail(mail) == TRUE;
        failure = session.GetLastFailure();
        session.Disconnect();
    }
    server.join();

    const std::vector<std::string>& c = peer.commands;
    Check(!c.empty() && (c[0].rfind("EHLO ", 0) == 0 || c[0].rfind("HELO ", 0) == 0), "first command");
    if (!sent) {
        Check(failure == SMTP_FAILURE_MESSAGE, "a willing peer, yet not sent");
        Check(c.size() == 2 && c[1] == "QUIT", "a refused message still sent commands");
        return 0;
    }
    Check(c.size() == 5, "the commands are not MAIL, RCPT, DATA, QUIT");
    Check(c[1].rfind("MAIL ", 0) == 0 && c[1].find('<') + 1 + fields[0].size() + 1 == c[1].size() &&
              EndsWith(c[1], "<" + fields[0] + ">"),
          "MAIL carries more than the return address");
    Check(c[2].rfind("RCPT ", 0) == 0 && c[2].find('<') + 1 + fields[1].size() + 1 == c[2].size() &&
              EndsWith(c[2], "<" + fields[1] + ">"),
          "RCPT carries more than the address");
    Check(c[3] == "DATA" && c[4] == "QUIT", "the data ended before its end mark");

    const std::string& d = peer.data;
    for (std::size_t i = 0; i < d.size(); ++i)
        Check(d[i] == '\r' ? i + 1 < d.size() && d[i + 1] == '\n' : d[i] != '\n' || (i > 0 && d[i - 1] == '\r'),
              "a line end that is not CR LF");
    std::size_t headerEnd = d.find("\r\n\r\n");
    Check(headerEnd != std::string::npos, "no end of the header");
    static const char* const names[] = {"Date:", "Message-ID:", "From:", "To:", "Subject:", "X-Mailer:",
                                        "MIME-Version:", "Content-Type:", "Content-Transfer-Encoding:"};
    for (std::size_t at = 0; at < headerEnd + 2;) {
        std::size_t end = d.find("\r\n", at);
        std::string line = d.substr(at, end - at);
        at = end + 2;
        bool known = !line.empty() && (line[0] == ' ' || line[0] == '\t');
        for (const char* n : names)
            known = known || line.rfind(n, 0) == 0;
        Check(known, "a header line that is none of the session's fields");
    }
    return 0;
}
