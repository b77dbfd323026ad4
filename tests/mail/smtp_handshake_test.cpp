// The opening of an encrypted session against the scripted server: EHLO and what it
// offers, STARTTLS through the test CA, the login, and the faults a server (or
// someone between it and us) can put in the way. Each row: what the server was
// sent, the failure and the exit status.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "mail/exit_status.h"
#include "mail/smtp_session.h"
#include "platform/wait.h"
#include "tests/support/fake_smtp_server.h"
#include "tests/support/test_certs.h"

namespace {

using Script = std::function<void(FakeSmtpServer&)>;

SmtpTimeouts Uniform(int ms)
{
    SmtpTimeouts t;
    t.connect = t.greeting = t.helo = t.mail = t.rcpt = t.data = t.endOfData = t.quit = t.send = ms;
    return t;
}

// The login every row uses, and its lines on the wire.
const char* const USER = "ann";
const char* const PASSWORD = "s3cret";
const char* const PLAIN_TOKEN = "AGFubgBzM2NyZXQ=";  // "\0ann\0s3cret"
const char* const LOGIN_USER = "YW5u";
const char* const LOGIN_PASSWORD = "czNjcmV0";

struct Attempt {
    int failure = SMTP_FAILURE_NONE;
    int status = 0;
    std::string text;
};

// One message through STARTTLS and the login, stopping at the first step that fails,
// with the exit status a command-line send would end with.
Attempt Send(const FakeSmtpServer& server, int nRecipients)
{
    CSmtpSession session("127.0.0.1:" + std::to_string(server.Port()), 25);
    session.SetSecurity(SMTP_SECURITY_STARTTLS);
    session.SetLogin(USER, PASSWORD);
    Submission mail;
    mail.SetReturnPath("me@example.org");
    mail.fromAddress = "me@example.org";
    mail.subject = "Report";
    mail.body = TextBody("Hello\r\n");
    for (int i = 0; i < nRecipients; ++i)
        mail.AddRecipient(RecipientKind::TO, "r" + std::to_string(i) + "@example.org");
    Attempt a;
    if (!session.Connect() || !session.SendMail(mail)) {
        a.failure = session.GetLastFailure();
        a.status = ExitStatusOf(session);
    } else if (!session.Disconnect()) {
        a.failure = session.GetLastFailure();  // delivered all the same
    }
    a.text = session.GetLastErrorText();
    return a;
}

struct Row {
    const char* name;
    Script script;
    const char* exchange;  // FakeSmtpServer::Exchange
    int failure;
    int status;
    int recipients = 1;
    int waitMs = 10000;  // every wait of the session
};

class SmtpHandshake : public ::testing::Test {
protected:
    void SetUp() override
    {
        testenv::TestCertificates();  // the client trusts the test CA
        platform::SetWaitPump(&FakeSmtpServer::Pump);
        CSmtpSession::SetTimeoutsForTesting(Uniform(10000));
    }
    void TearDown() override
    {
        platform::SetWaitPump(nullptr);
        CSmtpSession::SetTimeoutsForTesting(SmtpTimeouts{});
    }

    void Run(const std::vector<Row>& rows)
    {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            FakeSmtpServer server;
            ASSERT_TRUE(server.Listening());
            // A submission server as providers run them: the login inside TLS only.
            server.SetCapabilities({"SIZE 10240000", "STARTTLS"}, {"SIZE 10240000", "AUTH PLAIN LOGIN", "8BITMIME"});
            if (row.script)
                row.script(server);
            server.Start();
            CSmtpSession::SetTimeoutsForTesting(Uniform(row.waitMs));
            Attempt a = Send(server, row.recipients);
            server.Join();
            EXPECT_EQ(server.Exchange(), row.exchange);
            EXPECT_EQ(a.failure, row.failure) << a.text;
            EXPECT_EQ(a.status, row.status) << a.text;
            // A failed send leaves the server no message: its data never ended.
            EXPECT_EQ(server.Data().empty(), row.status != EXIT_SENT);
            // Whatever else happened, the client never spoke out of turn.
            EXPECT_EQ(server.Faults(), std::vector<std::string>{});
        }
    }
};

TEST_F(SmtpHandshake, TheLoginGoesInsideTlsWithWhatTheServerOffersThere)
{
    const std::string login = std::string("AUTH LOGIN, ") + LOGIN_USER + ", " + LOGIN_PASSWORD;
    Run({
        {"PLAIN, the first choice", nullptr, "EHLO, STARTTLS, EHLO, AUTH PLAIN, MAIL, RCPT, DATA, QUIT",
         SMTP_FAILURE_NONE, EXIT_SENT},
        {"LOGIN when PLAIN is not offered",
         [](FakeSmtpServer& s) { s.SetCapabilities({"STARTTLS"}, {"AUTH LOGIN"}); },
         ("EHLO, STARTTLS, EHLO, " + login + ", MAIL, RCPT, DATA, QUIT").c_str(), SMTP_FAILURE_NONE, EXIT_SENT},
        // What EHLO said in clear is forgotten once TLS is up (RFC 3207 section 4.2):
        // the mechanism, the size limit.
        {"capabilities forgotten after STARTTLS",
         [](FakeSmtpServer& s) { s.SetCapabilities({"STARTTLS", "AUTH PLAIN", "SIZE 10"}, {"AUTH LOGIN"}); },
         ("EHLO, STARTTLS, EHLO, " + login + ", MAIL, RCPT, DATA, QUIT").c_str(), SMTP_FAILURE_NONE, EXIT_SENT},
        {"AUTH offered only in clear is no offer",
         [](FakeSmtpServer& s) { s.SetCapabilities({"STARTTLS", "AUTH PLAIN LOGIN"}, {"SIZE 1000"}); },
         "EHLO, STARTTLS, EHLO, QUIT", SMTP_FAILURE_UNSUPPORTED, EXIT_UNAVAILABLE},
        // No login in clear, whatever the server offers.
        {"no AUTH before TLS", [](FakeSmtpServer& s) { s.SetCapabilities({"AUTH PLAIN LOGIN"}, {}); }, "EHLO, QUIT",
         SMTP_FAILURE_UNSUPPORTED, EXIT_UNAVAILABLE},
    });
}

TEST_F(SmtpHandshake, FaultsOnTheWayInEndTheSession)
{
    Run({
        {"454 to STARTTLS: try later",
         [](FakeSmtpServer& s) { s.Set("STARTTLS", FakeSmtpServer::Reply("454 4.7.0 TLS not available now\r\n")); },
         "EHLO, STARTTLS, QUIT", SMTP_FAILURE_REPLY, EXIT_TEMPFAIL},
        {"501 to STARTTLS: for good",
         [](FakeSmtpServer& s) { s.Set("STARTTLS", FakeSmtpServer::Reply("501 5.5.4 Syntax error\r\n")); },
         "EHLO, STARTTLS, QUIT", SMTP_FAILURE_REPLY, EXIT_UNAVAILABLE},
        // Bytes behind the 220 came in clear and may be anyone's (RFC 3207 section 5):
        // never read as a reply inside TLS.
        {"bytes after STARTTLS's 220 refused",
         [](FakeSmtpServer& s) {
             s.Set("STARTTLS", FakeSmtpServer::Reply("220 2.0.0 Ready\r\n250-fake.example\r\n250 AUTH PLAIN\r\n"));
         },
         "EHLO, STARTTLS", SMTP_FAILURE_PROTOCOL, EXIT_UNAVAILABLE},
        {"bytes after STARTTLS's 220 in a piece of their own",
         [](FakeSmtpServer& s) { s.Set("STARTTLS", FakeSmtpServer::Pieces({"220 2.0.0 Ready\r\n", "235 2.7.0 ok\r\n"})); },
         "EHLO, STARTTLS", SMTP_FAILURE_TLS, EXIT_UNAVAILABLE},
        {"535 in pieces",
         [](FakeSmtpServer& s) {
             s.Set("AUTH PLAIN", FakeSmtpServer::Pieces({"535-5.7.8 Authentication", " credentials invalid\r\n53",
                                                         "5 5.7.8 try again\r\n"}));
         },
         "EHLO, STARTTLS, EHLO, AUTH PLAIN, QUIT", SMTP_FAILURE_LOGIN, EXIT_NOPERM},
        {"535 in pieces after LOGIN's password",
         [](FakeSmtpServer& s) {
             s.SetCapabilities({"STARTTLS"}, {"AUTH LOGIN"});
             s.SetEach("AUTH LOGIN", {FakeSmtpServer::Reply("334 VXNlcm5hbWU6\r\n"),
                                      FakeSmtpServer::Reply("334 UGFzc3dvcmQ6\r\n"),
                                      FakeSmtpServer::Pieces({"5", "35 5.7.8 no\r\n"})});
         },
         (std::string("EHLO, STARTTLS, EHLO, AUTH LOGIN, ") + LOGIN_USER + ", " + LOGIN_PASSWORD + ", QUIT").c_str(),
         SMTP_FAILURE_LOGIN, EXIT_NOPERM},
        {"454 to AUTH: try later",
         [](FakeSmtpServer& s) { s.Set("AUTH PLAIN", FakeSmtpServer::Reply("454 4.7.0 Temporary failure\r\n")); },
         "EHLO, STARTTLS, EHLO, AUTH PLAIN, QUIT", SMTP_FAILURE_LOGIN, EXIT_TEMPFAIL},
        // RFC 4954 section 4: a challenge that cannot be decoded is answered with "*".
        {"a 334 whose prompt is not base64",
         [](FakeSmtpServer& s) {
             s.SetCapabilities({"STARTTLS"}, {"AUTH LOGIN"});
             s.Set("AUTH LOGIN", FakeSmtpServer::Reply("334 Username, please:\r\n"));
         },
         "EHLO, STARTTLS, EHLO, AUTH LOGIN, *, QUIT", SMTP_FAILURE_PROTOCOL, EXIT_UNAVAILABLE},
        {"EHLO refused inside TLS",
         [](FakeSmtpServer& s) {
             s.SetEach("EHLO", {FakeSmtpServer::Reply("250-fake.example\r\n250 STARTTLS\r\n"),
                                FakeSmtpServer::Reply("554 5.7.0 Go away\r\n")});
         },
         "EHLO, STARTTLS, EHLO, QUIT", SMTP_FAILURE_REPLY, EXIT_UNAVAILABLE},
    });
}

TEST_F(SmtpHandshake, APipelinedGroupIsReadReplyByReply)
{
    using S = FakeSmtpServer;
    const char* const opening = "EHLO, STARTTLS, EHLO, AUTH PLAIN, ";
    auto offered = [](S& s) { s.SetCapabilities({"STARTTLS", "PIPELINING"}, {"AUTH PLAIN", "PIPELINING"}); };
    auto with = [offered](std::function<void(S&)> more) {
        return [offered, more](S& s) {
            offered(s);
            more(s);
        };
    };
    auto join = [opening](const char* rest) { return std::string(opening) + rest; };
    const std::string sent = join("MAIL+RCPT+RCPT+DATA, QUIT"), dropped = join("MAIL+RCPT+RCPT+DATA");
    Run({
        {"MAIL, every RCPT and DATA in one piece", offered, sent.c_str(), SMTP_FAILURE_NONE, EXIT_SENT, 2},
        // Offered in clear only: forgotten with the rest once TLS is up.
        {"PIPELINING before TLS only",
         [](S& s) { s.SetCapabilities({"STARTTLS", "PIPELINING"}, {"AUTH PLAIN"}); },
         join("MAIL, RCPT, RCPT, DATA, QUIT").c_str(), SMTP_FAILURE_NONE, EXIT_SENT, 2},
        // The server has opened the data; without its end mark it keeps nothing.
        {"a pipelined group whose second RCPT is refused",
         with([](S& s) { s.SetEach("RCPT", {S::Reply("250 2.1.5 Ok\r\n"), S::Reply("550 5.1.1 No such user\r\n")}); }),
         dropped.c_str(), SMTP_FAILURE_REPLY, EXIT_UNAVAILABLE, 2},
        {"the second RCPT refused for now",
         with([](S& s) { s.SetEach("RCPT", {S::Reply("250 2.1.5 Ok\r\n"), S::Reply("452 4.5.3 Too many\r\n")}); }),
         dropped.c_str(), SMTP_FAILURE_REPLY, EXIT_TEMPFAIL, 2},
        {"every RCPT refused, and DATA with them",
         with([](S& s) {
             s.Set("RCPT", S::Reply("550 5.1.1 No such user\r\n"));
             s.Set("DATA", S::Reply("554 5.5.1 No valid recipients\r\n"));
         }),
         sent.c_str(), SMTP_FAILURE_REPLY, EXIT_UNAVAILABLE, 2},
        {"MAIL refused, and the rest with it",
         with([](S& s) {
             s.Set("MAIL", S::Reply("553 5.7.1 Sender rejected\r\n"));
             s.Set("RCPT", S::Reply("503 5.5.1 Need MAIL first\r\n"));
             s.Set("DATA", S::Reply("503 5.5.1 Need RCPT first\r\n"));
         }),
         sent.c_str(), SMTP_FAILURE_REPLY, EXIT_UNAVAILABLE, 2},
        // PIPELINING offered, and the replies out of step with the commands.
        {"one reply too many",
         with([](S& s) { s.Set("DATA", S::Reply("354 End data with <CR><LF>.<CR><LF>\r\n250 2.0.0 Ok\r\n")); }),
         dropped.c_str(), SMTP_FAILURE_PROTOCOL, EXIT_UNAVAILABLE, 2},
        // DATA's 354 comes where the second RCPT's reply belongs: out of step, nothing
        // goes, the data is never ended.
        {"one reply too few", with([](S& s) { s.SetEach("RCPT", {S::Reply("250 2.1.5 Ok\r\n"), S::Unanswered()}); }),
         dropped.c_str(), SMTP_FAILURE_PROTOCOL, EXIT_UNAVAILABLE, 2, 500},
    });
}

TEST_F(SmtpHandshake, TheLoginLinesAreTheOnesTheMechanismsDefine)
{
    FakeSmtpServer server;
    server.SetCapabilities({"STARTTLS"}, {"AUTH PLAIN LOGIN"});
    server.Start();
    EXPECT_EQ(Send(server, 1).status, EXIT_SENT);
    server.Join();
    EXPECT_TRUE(server.TlsStarted());
    ASSERT_GE(server.Commands().size(), 4u);
    EXPECT_EQ(server.Commands()[3], std::string("AUTH PLAIN ") + PLAIN_TOKEN);
}

}  // namespace

namespace {

// A client that sends what it is told, when it is told: to show that the server's
// pacing checks catch what they are for.
class RawClient {
public:
    explicit RawClient(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }
    ~RawClient() { ::close(m_fd); }
    // Sends bytes in one write, then reads until n replies have come.
    void Say(const std::string& bytes, int nReplies)
    {
        ASSERT_EQ(::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        Await(nReplies);
    }
    void Await(int nReplies)
    {
        for (int seen = 0; seen < nReplies;) {
            std::size_t nl;
            while ((nl = m_in.find("\r\n")) != std::string::npos) {
                if (m_in.size() > 3 && m_in[3] == ' ')
                    ++seen;
                m_in.erase(0, nl + 2);
            }
            if (seen >= nReplies)
                break;
            char buf[4096];
            ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            ASSERT_GT(n, 0);
            m_in.append(buf, static_cast<std::size_t>(n));
        }
    }

private:
    int m_fd = -1;
    std::string m_in;
};

}  // namespace

TEST(FakeSmtpServerPacing, ACommandBeforeItsTurnOrAGroupInPiecesIsAFault)
{
    struct Case {
        const char* name;
        std::vector<std::string> caps;
        std::vector<std::pair<std::string, int>> said;  // bytes in one write, replies awaited
        const char* exchange;
        std::vector<std::string> faults;
    };
    const std::string mail = "MAIL FROM:<a@example.org>\r\n", rcpt = "RCPT TO:<b@example.org>\r\n";
    const Case cases[] = {
        {"one at a time", {}, {{"EHLO x\r\n", 1}, {mail, 1}, {rcpt, 1}, {"QUIT\r\n", 1}}, "EHLO, MAIL, RCPT, QUIT", {}},
        {"MAIL with EHLO", {}, {{"EHLO x\r\n" + mail, 2}, {"QUIT\r\n", 1}}, "EHLO+MAIL, QUIT",
         {"MAIL before the reply to EHLO"}},
        {"a group without PIPELINING", {}, {{"EHLO x\r\n", 1}, {mail + rcpt + "DATA\r\n", 3}, {".\r\n", 1}, {"QUIT\r\n", 1}},
         "EHLO, MAIL+RCPT+DATA, QUIT", {"RCPT before the reply to MAIL", "DATA before the reply to RCPT"}},
        {"a group with PIPELINING", {"PIPELINING"},
         {{"EHLO x\r\n", 1}, {mail + rcpt + rcpt + "DATA\r\n", 4}, {".\r\n", 1}, {"QUIT\r\n", 1}},
         "EHLO, MAIL+RCPT+RCPT+DATA, QUIT", {}},
        {"a group in pieces", {"PIPELINING"},
         {{"EHLO x\r\n", 1}, {mail + rcpt, 2}, {"DATA\r\n", 1}, {".\r\n", 1}, {"QUIT\r\n", 1}},
         "EHLO, MAIL+RCPT, DATA, QUIT", {"MAIL, RCPT, DATA in 2 pieces"}},
        {"the message with DATA", {"PIPELINING"}, {{"EHLO x\r\n", 1}, {mail + rcpt + "DATA\r\nhi\r\n.\r\n", 4},
                                                   {"QUIT\r\n", 1}},
         "EHLO, MAIL+RCPT+DATA, QUIT", {"HI before the reply to DATA"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSmtpServer server;
        server.SetCapabilities(c.caps, {});
        server.Start();
        {
            RawClient client(server.Port());
            client.Await(1);
            for (const auto& [bytes, replies] : c.said)
                client.Say(bytes, replies);
        }
        server.Join();
        EXPECT_EQ(server.Exchange(), c.exchange);
        EXPECT_EQ(server.Faults(), c.faults);
    }
}
