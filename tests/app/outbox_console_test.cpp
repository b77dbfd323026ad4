// The Outbox from the console, the real program against aiosmtpd that is started
// and stopped to make the network go and come back: cron's own call offline then
// online, senders at once, a full disk.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sys/mount.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <thread>
#include <unistd.h>

#include "tests/support/process.h"
#include "tests/support/test_certs.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using e2e::RunProgram;
using e2e::RunSendmail;
using e2e::SmtpSink;

const std::string SENDMAIL = WENDLOW_BINARY_DIR "/app/wendlow-sendmail";

// A loopback port nothing listens on now, where a sink is started later.
int FreePort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

std::string StateDir() { return testenv::TempDir() + "/state/wendlow"; }

// Message-ID -> how many times the server took it.
std::map<std::string, int> Arrived(const SmtpSink& sink)
{
    std::map<std::string, int> seen;
    static const std::regex id("(^|\r\n)Message-ID: ([^\r]*)", std::regex::icase);
    for (const std::string& m : sink.Messages()) {
        std::smatch match;
        seen[std::regex_search(m, match, id) ? match[2].str() : "(none)"] += 1;
    }
    return seen;
}

// The Message-IDs of the messages waiting in the Outbox, from their files.
std::vector<std::string> Waiting()
{
    std::vector<std::string> ids;
    if (!fs::exists(StateDir() + "/queue"))
        return ids;
    for (const auto& e : fs::directory_iterator(StateDir() + "/queue")) {
        std::string name = e.path().filename().string();
        if (name.find('.') != std::string::npos)
            continue;
        std::smatch match;
        std::string file = testenv::ReadFile(e.path().string());
        if (std::regex_search(file, match, std::regex("\nmessage-id ([^\n]*)\n")))
            ids.push_back(match[1].str());
    }
    return ids;
}

class OutboxConsole : public ::testing::Test {
protected:
    void SetUp() override
    {
        testenv::ClearProfile();
        fs::remove_all(StateDir());
        port = FreePort();
        Profile("");
    }
    void Profile(const std::string& more)
    {
        fs::create_directories(testenv::ConfigHome() + "/Corvane");
        testenv::WriteFile(testenv::ConfigHome() + "/Corvane/Wendlow.conf",
                           "[Options]\nPOS=127.0.0.1:" + std::to_string(port) + "\nEM=me@example.org\n" + more);
    }
    // The network comes back.
    void Online(std::vector<std::string> more = {})
    {
        more.push_back("--port=" + std::to_string(port));
        sink = std::make_unique<SmtpSink>(more);
        ASSERT_EQ(sink->Port(), port);
    }
    int port = 0;
    std::unique_ptr<SmtpSink> sink;
};

TEST_F(OutboxConsole, CronsOwnCallOfflineIsKeptThenSentWhenTheServerIsBack)
{
    // Debian's cron: sendmail -FCronDaemon -i -B8BITMIME -oem USER, the job's output
    // in an 8-bit MIME form, the owner as a bare user name.
    fs::create_directories(testenv::TempDir() + "/bin");
    const std::string link = testenv::TempDir() + "/bin/sendmail";
    fs::remove(link);
    fs::create_symlink(WENDLOW_BINARY_DIR "/app/wendlow", link);
    const std::string job = "From: root (Cron Daemon)\nTo: root\nSubject: Cron <root@host> df -h\n"
                            "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n"
                            "Content-Transfer-Encoding: 8bit\nX-Cron-Env: <SHELL=/bin/sh>\n\n"
                            "/dev/sda1  98% Größe\n.\n";
    testenv::WriteFile(testenv::TempDir() + "/cron-job", job);
    int in = ::open((testenv::TempDir() + "/cron-job").c_str(), O_RDONLY | O_CLOEXEC);
    auto r = RunProgram({link, "-FCronDaemon", "-i", "-B8BITMIME", "-oem", "root"}, in);
    ::close(in);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("The message is kept in the Outbox ("), std::string::npos) << r.err;
    ASSERT_EQ(Waiting().size(), 1u);
    auto listed = RunSendmail({"-bp"}, "");
    EXPECT_EQ(listed.status, 0);
    EXPECT_TRUE(std::regex_search(listed.out, std::regex("^-Queue ID-.*\n[0-9]+-[0-9a-f]{8} +[0-9]+ .*  me@example.org\n"
                                                         "\\(Unable to Connect to the Server\\.[^\n]*\\)\n +me@example.org\n")))
        << listed.out;

    // The network is back: the next run sends it; its Message-ID is the one kept.
    Online();
    std::string id = Waiting()[0];
    auto q = RunSendmail({"-q"}, "");
    EXPECT_EQ(q.status, 0) << q.err;
    EXPECT_EQ(Arrived(*sink), (std::map<std::string, int>{{id, 1}}));
    // "root" went to the profile's own address; the header stays as cron wrote it.
    EXPECT_NE(sink->Envelope(1).find("\"to\": [\"me@example.org\"]"), std::string::npos) << sink->Envelope(1);
    std::string m = sink->Messages()[0];
    EXPECT_NE(m.find("\r\nTo: root\r\n"), std::string::npos);
    EXPECT_NE(m.find("\r\n\r\n/dev/sda1  98% Gr\xc3\xb6\xc3\x9f" "e\r\n.\r\n"), std::string::npos) << m;
    EXPECT_EQ(RunSendmail({"-bp"}, "").out, "Mail queue is empty\n");

    // The server goes away again, and comes back on the same port.
    sink.reset();
    EXPECT_EQ(RunSendmail({"root"}, "Subject: later\n\ntext\n").status, 0);
    ASSERT_EQ(Waiting().size(), 1u);
    Online();
    EXPECT_EQ(RunSendmail({"-q"}, "").status, 0);
    EXPECT_EQ(sink->Messages().size(), 1u);
    EXPECT_EQ(Waiting().size(), 0u);
}

TEST_F(OutboxConsole, TheNextSendmailRunSendsWhatWaitsOnItsConnection)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(RunSendmail({"ann@example.org"}, "Subject: offline " + std::to_string(i) + "\n\ntext\n").status, 0);
    ASSERT_EQ(Waiting().size(), 3u);
    Profile("Local%20Mail=admin@example.org\n");
    Online({"--record"});
    auto r = RunSendmail({"carl"}, "Subject: online\n\ntext\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(sink->Messages().size(), 4u);
    EXPECT_EQ(Waiting().size(), 0u);
    // Its own first, then the waiting ones, one connection.
    EXPECT_NE(sink->Envelope(1).find("\"to\": [\"admin@example.org\"]"), std::string::npos) << sink->Envelope(1);
    std::string wire = sink->Wire(1);
    std::size_t mails = 0;
    for (std::size_t at = 0; (at = wire.find("MAIL From:", at)) != std::string::npos; ++at)
        ++mails;
    EXPECT_EQ(mails, 4u);
    EXPECT_FALSE(sink->Connected(2));
}

TEST_F(OutboxConsole, ARefusedLoginKeepsTheMessageAndPausesUntilTheUserRunsIt)
{
    const std::string certs = testenv::TestCertificates();
    // No keyring on this bus: the Password Command is the source.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + testenv::TempDir() + "/no-bus").c_str(), 1);
    const std::string login = "Security=1\nUser=ann\nPassword%20Command=echo ";
    Online({"--tls=starttls", "--cert=" + certs + "/server", "--login=ann:s3cret", "--record"});
    Profile(login + "wrong\n");
    auto r = RunSendmail({"bob@example.org"}, "Subject: first\n\ntext\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("refused the login"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("kept in the Outbox"), std::string::npos) << r.err;
    EXPECT_TRUE(sink->Connected(1));
    // Paused: the next run keeps its own message without trying the server again.
    r = RunSendmail({"bob@example.org"}, "Subject: second\n\ntext\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(sink->Connected(2));
    EXPECT_NE(RunSendmail({"-bp"}, "").out.find("The Outbox is paused: "), std::string::npos);
    // -q tries anyway; with the login mended both go, and the pause ends.
    EXPECT_EQ(RunSendmail({"-q"}, "").status, 77);
    Profile(login + "s3cret\n");
    r = RunSendmail({"-q"}, "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sink->Messages().size(), 2u);
    EXPECT_EQ(RunSendmail({"-bp"}, "").out, "Mail queue is empty\n");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST_F(OutboxConsole, TwoSendersAtOnceSendEachMessageOnce)
{
    const int n = 30;
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(RunSendmail({"ann@example.org"}, "Subject: m" + std::to_string(i) + "\n\ntext\n").status, 0);
    std::vector<std::string> ids = Waiting();
    ASSERT_EQ(ids.size(), static_cast<std::size_t>(n));
    Online();
    // Two -q runs and a sendmail run, all at once.
    e2e::Result a, b, c;
    std::thread ta([&] { a = RunSendmail({"-q"}, ""); });
    std::thread tb([&] { b = RunSendmail({"-q"}, ""); });
    std::thread tc([&] { c = RunSendmail({"bob@example.org"}, "Subject: new\n\ntext\n"); });
    ta.join();
    tb.join();
    tc.join();
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(c.status, 0) << c.err;
    std::map<std::string, int> arrived = Arrived(*sink);
    EXPECT_EQ(arrived.size(), static_cast<std::size_t>(n + 1));
    for (const std::string& id : ids)
        EXPECT_EQ(arrived[id], 1) << id;
    EXPECT_EQ(Waiting().size(), 0u);
}

TEST_F(OutboxConsole, WithoutAnOutboxToBeHadTheMessageStillGoesAsBefore)
{
    // A state folder that cannot be made (its parent is a file), as for a user whose
    // home cannot be written.
    testenv::WriteFile(testenv::TempDir() + "/not-a-folder", "");
    const std::vector<std::string> env = {"XDG_STATE_HOME=" + testenv::TempDir() + "/not-a-folder"};
    auto send = [&](const std::vector<std::string>& argv) {
        testenv::WriteFile(testenv::TempDir() + "/no-outbox-input", "Subject: s\n\ntext\n");
        int in = ::open((testenv::TempDir() + "/no-outbox-input").c_str(), O_RDONLY | O_CLOEXEC);
        auto r = RunProgram(argv, in, env);
        ::close(in);
        return r;
    };
    auto r = send({SENDMAIL, "ann@example.org"});
    EXPECT_EQ(r.status, 69);
    EXPECT_NE(r.err.find("Unable to Connect"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Cannot make the Outbox's folder"), std::string::npos) << r.err;
    Online();
    r = send({SENDMAIL, "ann@example.org"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    r = send({WENDLOW_BINARY_DIR "/app/wendlow", "--queue", "Ann", "ann@example.org"});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(sink->Messages().size(), 2u);
    EXPECT_NE(sink->Messages()[0].find("\r\n\r\ntext\r\n"), std::string::npos) << sink->Messages()[0];
}

TEST_F(OutboxConsole, AFullDiskKeepsNothingHalfAndSaysSo)
{
    // A small file system of its own for the Outbox.
    const std::string small = testenv::TempDir() + "/small";
    fs::create_directories(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0)
        GTEST_SKIP() << "a tmpfs cannot be mounted here (" << std::strerror(errno)
                     << "); the full disk needs a test run as root with CAP_SYS_ADMIN";
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{small};
    const std::vector<std::string> env = {"XDG_STATE_HOME=" + small};
    auto send = [&](const std::string& input) {
        testenv::WriteFile(testenv::TempDir() + "/full-input", input);
        int in = ::open((testenv::TempDir() + "/full-input").c_str(), O_RDONLY | O_CLOEXEC);
        auto r = RunProgram({SENDMAIL, "ann@example.org"}, in, env);
        ::close(in);
        return r;
    };
    auto kept = send("Subject: small\n\ntext\n");
    ASSERT_EQ(kept.status, 0) << kept.err;
    // Larger than what is left.
    auto r = send("Subject: big\n\n" + std::string(400 * 1024, 'x') + "\n");
    EXPECT_EQ(r.status, 75);
    EXPECT_NE(r.err.find("Cannot keep the message in the Outbox"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(small + "/wendlow/tmp"));
    int waiting = 0;
    for (const auto& e : fs::directory_iterator(small + "/wendlow/queue"))
        waiting += e.path().filename().string().find('.') == std::string::npos;
    EXPECT_EQ(waiting, 1);
    // The one kept still goes whole.
    Online();
    auto q = RunProgram({SENDMAIL, "-q"}, -1, env);
    EXPECT_EQ(q.status, 0) << q.err;
    ASSERT_EQ(sink->Messages().size(), 1u);
    EXPECT_NE(sink->Messages()[0].find("Subject: small\r\n"), std::string::npos);
}

}  // namespace
