// A whole SMTP session against a peer on loopback whose replies the input scripts.
// The input is the peer's answers in turn, separated by 0xFF bytes: the greeting, then
// one answer for each command and one for the end of the data. Once the script is used
// up the peer closes. Whatever the answers, the session may report a message as sent
// only when the peer answered DATA with a 354 reply and the end of the data with a 250.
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

// Whether the bytes hold a line that is a reply line with this code.
bool HasReplyLine(const std::string& bytes, const char* code)
{
    for (std::size_t at = 0; at < bytes.size();) {
        if (bytes.compare(at, 3, code) == 0 &&
            (at + 3 == bytes.size() || std::string(" -\r\n").find(bytes[at + 3]) != std::string::npos))
            return true;
        std::size_t nl = bytes.find('\n', at);
        if (nl == std::string::npos)
            break;
        at = nl + 1;
    }
    return false;
}

struct Peer {
    std::vector<std::string> answers;
    std::size_t next = 0;
    bool sent354AfterData = false;
    bool sent250AfterEnd = false;

    enum Turn { COMMAND, AFTER_DATA, AFTER_END };

    // False once the script is used up.
    bool Answer(int fd, Turn turn)
    {
        if (next >= answers.size())
            return false;
        const std::string& a = answers[next++];
        if (!a.empty() && ::send(fd, a.data(), a.size(), MSG_NOSIGNAL) < 0)
            return false;
        sent354AfterData = sent354AfterData || (turn == AFTER_DATA && HasReplyLine(a, "354"));
        sent250AfterEnd = sent250AfterEnd || (turn == AFTER_END && HasReplyLine(a, "250"));
        return true;
    }

    void Serve(int fd)
    {
        std::string buffer, line;
        bool go = Answer(fd, COMMAND);
        bool inData = false;
        // After the last answer nothing more is said: the client need not wait for it.
        while (go && next < answers.size() && ReadLine(fd, buffer, line)) {
            if (inData && line != "QUIT") {
                // The message's own lines never read "QUIT"; the end mark ends the data.
                if (line == ".") {
                    inData = false;
                    go = Answer(fd, AFTER_END);
                }
                continue;
            }
            inData = line == "DATA";
            go = Answer(fd, inData ? AFTER_DATA : COMMAND);
        }
        // Script used up, or the client went: close cleanly once it has gone.
        ::shutdown(fd, SHUT_WR);
        char buf[4096];
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 5000) > 0 && ::recv(fd, buf, sizeof buf, 0) > 0) {
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_listener = ListenOnLoopback(g_port);
    // Every wait that the script leaves unanswered ends soon.
    SmtpTimeouts t;
    t.connect = 5000;
    t.greeting = t.helo = t.mail = t.rcpt = t.data = t.endOfData = t.quit = t.send = 10;
    CSmtpSession::SetTimeoutsForTesting(t);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Peer peer;
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF) {
            peer.answers.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    peer.answers.push_back(current);

    std::thread server = ServeOneConnection(g_listener, [&peer](int fd) { peer.Serve(fd); });
    bool sent = false;
    {
        CSmtpSession session("127.0.0.1:" + std::to_string(g_port), 25);
        Submission mail;
        mail.SetReturnPath("me@example.org");
        mail.AddRecipient(RecipientKind::TO, "ann@example.org", "Ann Example");
        mail.subject = "Weekly report";
        mail.body = TextBody("Hello\r\n.hidden\r\nBye");
        sent = session.Connect() && session.SendMail(mail);
        session.Disconnect();
    }
    server.join();
    if (sent && !(peer.sent354AfterData && peer.sent250AfterEnd)) {
        std::fprintf(stderr, "reported as sent: 354 after DATA %d, 250 after the end mark %d\n",
                     peer.sent354AfterData, peer.sent250AfterEnd);
        std::abort();
    }
    return 0;
}
