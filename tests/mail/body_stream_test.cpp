// A body read while it goes out: a source that fails on the way must leave nothing
// delivered, at aiosmtpd and at Postfix's smtp-sink alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <csignal>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <unistd.h>

#include "mail/smtp_session.h"
#include "tests/support/process.h"
#include "tests/support/spawn.h"
#include "tests/support/test_env.h"

namespace {

// Postfix's SMTP test server, keeping each message it accepts in a file of its own.
class PostfixSink {
public:
    PostfixSink()
    {
        // It runs as nobody, who cannot reach into the test's own folder.
        char dir[] = "/tmp/wendlow-smtp-sink-XXXXXX";
        m_dir = mkdtemp(dir);
        std::filesystem::permissions(m_dir, std::filesystem::perms::all);
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        close(s);
        m_pid = testenv::SpawnChild({"/usr/sbin/smtp-sink", "-u", "nobody", "-d", m_dir + "/%M.",
                                     "127.0.0.1:" + std::to_string(m_port), "10"},
                                    {}, -1, -1, -1);
        // Listening once a connection is taken.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!Accepts() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~PostfixSink()
    {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        std::filesystem::remove_all(m_dir);
    }
    int Port() const { return m_port; }
    // The messages kept, as they were received.
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> out;
        for (const auto& f : std::filesystem::directory_iterator(m_dir))
            out.push_back(testenv::ReadFile(f.path().string()));
        return out;
    }

private:
    bool Accepts() const
    {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(m_port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(s);
        return ok;
    }
    std::string m_dir;
    int m_port = 0;
    pid_t m_pid = -1;
};

// A body of lines in pieces of a few hundred KiB that fails after nFailAfter bytes
// (as a file does that gained a NUL since it was checked); 0: a short whole body.
bool Send(int port, std::size_t nFailAfter, int& failure)
{
    CSmtpSession session("127.0.0.1:" + std::to_string(port), 25);
    COutgoingMail mail;
    mail.m_strFrom = "me@example.org";
    mail.AddRecipient("ann@example.org", "Ann");
    mail.m_strSubject = "Report";
    mail.m_strBody = "A whole message.\n";
    std::size_t left = nFailAfter;
    if (nFailAfter > 0)
        mail.m_bodySource = [&](std::string& piece) -> BOOL {
            if (left == 0) {
                mail.m_bBodyFailed = TRUE;
                return FALSE;
            }
            std::size_t take = std::min(left, std::size_t{300000});
            for (std::size_t i = 0; i < take; ++i)
                piece += i % 40 == 39 ? '\n' : 'x';
            left -= take;
            return TRUE;
        };
    bool sent = session.Connect() && session.SendMail(mail);
    failure = session.GetLastFailure();
    session.Disconnect();
    return sent;
}

}  // namespace

TEST(BodyStream, ABodyFailingOnTheWayLeavesNothingDelivered)
{
    e2e::SmtpSink aiosmtpd;
    PostfixSink postfix;
    ASSERT_GT(aiosmtpd.Port(), 0);
    struct Server {
        const char* name;
        int port;
        std::function<std::size_t()> messages;
    };
    const Server servers[] = {
        {"aiosmtpd", aiosmtpd.Port(), [&] { return aiosmtpd.Messages().size(); }},
        {"smtp-sink", postfix.Port(), [&] { return postfix.Messages().size(); }},
    };
    for (const Server& server : servers) {
        SCOPED_TRACE(server.name);
        // Several pieces have gone out before the failure.
        int failure = 0;
        EXPECT_FALSE(Send(server.port, 3 * SMTP_BODY_PIECE + 12345, failure));
        EXPECT_EQ(failure, SMTP_FAILURE_MESSAGE);
        // The same server takes a whole message, so the count means something.
        EXPECT_TRUE(Send(server.port, 0, failure)) << failure;
        EXPECT_EQ(server.messages(), 1u);
    }
}
