// OAuth 2.0 with the real program: a sign-in through a stand-in browser against a
// scripted authorization server over HTTPS (the test CA), the grant in a real
// keyring (gnome-keyring on the test's bus), sends through aiosmtpd's token
// mechanisms, the Token Command, and GNOME Online Accounts as a python3-dbusmock
// object. Tokens are "at-N", refresh tokens "rt-N", codes "code-N": none may show.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/keyring.h"
#include "tests/support/process.h"
#include "tests/support/spawn.h"
#include "tests/support/private_keyring.h"
#include "tests/support/test_certs.h"
#include "tests/support/test_env.h"

extern char** environ;

namespace {

const char* const USER = "ann@example.org";
const char* const GRANT_ACCOUNT = "ann@example.org (OAuth 2.0, Other)";

// A helper script as a child process that prints one line ("PORT n", "READY") once
// it is ready.
class Script {
public:
    Script(const std::string& script, const std::vector<std::string>& args)
    {
        static int count = 0;
        m_folder = testenv::TempDir() + "/script-" + std::to_string(++count);
        std::filesystem::create_directories(m_folder);
        std::vector<std::string> argv = {WENDLOW_SYSTEM_PYTHON, WENDLOW_TEST_DATA "/support/" + script};
        argv.insert(argv.end(), args.begin(), args.end());
        for (std::string& a : argv)
            if (a == "FOLDER")
                a = m_folder;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            env.push_back(*e);
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        m_pid = testenv::SpawnChild(argv, env, -1, out[1], 2);
        close(out[1]);
        char c;
        while (m_pid > 0 && read(out[0], &c, 1) == 1 && c != '\n')
            m_line += c;
        close(out[0]);
    }
    ~Script()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status;
            waitpid(m_pid, &status, 0);
        }
    }
    int Port() const { return m_line.rfind("PORT ", 0) == 0 ? std::stoi(m_line.substr(5)) : 0; }
    bool Ready() const { return m_line == "READY"; }
    std::string File(const std::string& name) const
    {
        std::string path = m_folder + "/" + name;
        return std::filesystem::exists(path) ? testenv::ReadFile(path) : "";
    }

private:
    std::string m_folder;
    std::string m_line;
    pid_t m_pid = -1;
};

class OAuth : public ::testing::Test {
protected:
    void SetUp() override
    {
        testenv::ClearProfile();
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(name);
        m_certs = testenv::TestCertificates();
        m_bin = testenv::TempDir() + "/browser-bin";
        std::filesystem::create_directories(m_bin);
        // The stand-in browser goes on by itself, as a browser does after xdg-open.
        testenv::WriteFile(m_bin + "/xdg-open", "#!/bin/sh\n" WENDLOW_SYSTEM_PYTHON " " WENDLOW_TEST_DATA
                                                "/support/oauth_browser.py \"$1\" &\n");
        std::filesystem::permissions(m_bin + "/xdg-open", std::filesystem::perms::owner_all);
    }

    void Profile(const std::string& tokenUrl, const std::string& more = "", int authPort = 0)
    {
        std::filesystem::create_directories(testenv::ConfigHome() + "/Corvane");
        std::string auth = "https://127.0.0.1:" + std::to_string(authPort) + "/authorize";
        testenv::WriteFile(testenv::ConfigHome() + "/Corvane/Wendlow.conf",
                           "[Options]\nPOS=127.0.0.1:" + std::to_string(m_smtpPort) +
                               "\nEM=me@example.org\nSecurity=1\nUser=" + USER +
                               "\nLogin=OAuth2\nProvider=Other\nAuthorization URL=" + auth + "\nToken URL=" + tokenUrl +
                               "\nClient ID=wendlow-test\nScope=mail\n" + more);
    }
    void ProfileFor(const Script& server, const std::string& more = "")
    {
        Profile("https://127.0.0.1:" + std::to_string(server.Port()) + "/token", more, server.Port());
    }

    e2e::Result SignIn(const std::string& mode = "follow")
    {
        // A log of its own: a browser of an earlier sign-in may still be writing.
        static int count = 0;
        m_browserLog = testenv::TempDir() + "/browser-" + std::to_string(++count) + ".json";
        return e2e::RunProgram({WENDLOW_BINARY_DIR "/app/wendlow", "--sign-in"}, -1,
                               {"PATH=" + m_bin + ":/usr/bin:/bin", "DISPLAY=:987", "OAUTH_BROWSER_MODE=" + mode,
                                "OAUTH_BROWSER_LOG=" + m_browserLog});
    }

    e2e::Result Send() { return e2e::RunWendlow({"Ann", USER}); }

    std::string StoredGrant()
    {
        std::string secret, error;
        auto r = platform::keyring::Read("Wendlow", GRANT_ACCOUNT, secret, error);
        return r == platform::keyring::Result::Found ? secret : r == platform::keyring::Result::NotFound ? "<none>" : error;
    }

    // What the stand-in browser saw (its JSON), once it has written it.
    std::string BrowserSaw()
    {
        for (int i = 0; i < 1000 && !std::filesystem::exists(m_browserLog); ++i)
            usleep(10000);
        return std::filesystem::exists(m_browserLog) ? testenv::ReadFile(m_browserLog) : "<no browser>";
    }

    static void ExpectNoSecretIn(const std::string& text)
    {
        for (const char* secret : {"at-", "rt-", "code-", "tok-cmd", "goa-token"})
            EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in: " << text;
    }

    std::vector<std::string> SinkArgs(const std::string& tokens, const std::string& more = "")
    {
        // Every client byte kept, to see that no token crosses in clear.
        std::vector<std::string> a = {"--tls=starttls", "--cert=" + m_certs + "/server", "--record",
                                      std::string("--bearer=") + USER + ":" + tokens};
        if (!more.empty())
            a.push_back(more);
        return a;
    }

    std::string m_certs, m_bin, m_browserLog;
    int m_smtpPort = 1;
};

// A user's months: sign in once, send from the command line and wendlow-sendmail,
// an access token refused as expired is refreshed and tried once more, sign out.
TEST_F(OAuth, SignInOnceThenSendRefreshingAndSignOut)
{
    testenv::PrivateKeyring keyring;
    ASSERT_TRUE(keyring.Ready());
    Script server("oauth_server.py", {"FOLDER", "--cert=" + m_certs + "/server", "--client=wendlow-test"});
    ASSERT_GT(server.Port(), 0);
    e2e::SmtpSink sink(SinkArgs("at-3,at-4,at-6", "--expired=at-5"));
    m_smtpPort = sink.Port();
    ProfileFor(server);

    e2e::Result in = SignIn();
    EXPECT_EQ(in.status, 0) << in.err;
    EXPECT_NE(in.out.find("Signed in as ann@example.org."), std::string::npos) << in.out;
    EXPECT_NE(BrowserSaw().find("You can close this tab."), std::string::npos) << BrowserSaw();
    EXPECT_EQ(StoredGrant(), "rt-2");
    ExpectNoSecretIn(in.out + in.err);

    // Each new process refreshes (access tokens live in memory only).
    e2e::Result cli = Send();
    EXPECT_EQ(cli.status, 0) << cli.err;
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_NE(sink.Envelope(1).find("\"mechanism\": \"OAUTHBEARER\", \"initial\": true"), std::string::npos)
        << sink.Envelope(1);
    EXPECT_NE(sink.Envelope(1).find("\"login\": \"ann@example.org\""), std::string::npos);
    e2e::Result sm = e2e::RunSendmail({"-t"}, "To: ann@example.org\nSubject: s\n\nbody\n");
    EXPECT_EQ(sm.status, 0) << sm.err;
    EXPECT_EQ(sink.Messages().size(), 2u);
    EXPECT_EQ(StoredGrant(), "rt-4");

    // at-5 is refused as expired: refreshed once (at-6), tried once more.
    e2e::Result expired = Send();
    EXPECT_EQ(expired.status, 0) << expired.err;
    EXPECT_EQ(sink.Messages().size(), 3u);
    EXPECT_NE(sink.Envelope(3).find("\"login\": \"ann@example.org\""), std::string::npos);

    std::string log = server.File("token.log");
    EXPECT_NE(log.substr(0, log.find('\n')).find("authorization_code"), std::string::npos) << log;
    EXPECT_NE(log.find("application/x-www-form-urlencoded"), std::string::npos) << log;

    e2e::Result out = e2e::RunWendlow({"--sign-out"});
    EXPECT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(StoredGrant(), "<none>");
    e2e::Result none = Send();
    EXPECT_EQ(none.status, 78);
    EXPECT_NE(none.err.find("ann@example.org is not signed in to Other."), std::string::npos) << none.err;
    for (const e2e::Result* r : {&cli, &sm, &expired, &out, &none})
        ExpectNoSecretIn(r->out + r->err);
}

// A token refused even after its refresh ends with 77 and the server's reason; a
// revoked grant with 78 before any connection.
TEST_F(OAuth, RefusedTokensAndRevokedGrants)
{
    testenv::PrivateKeyring keyring;
    ASSERT_TRUE(keyring.Ready());
    Script server("oauth_server.py", {"FOLDER", "--cert=" + m_certs + "/server", "--revoked=rt-revoked"});
    e2e::SmtpSink sink(SinkArgs("none"));
    m_smtpPort = sink.Port();
    ProfileFor(server);
    std::string error;
    ASSERT_TRUE(platform::keyring::Write("Wendlow", GRANT_ACCOUNT, "rt-1", error)) << error;

    e2e::Result refused = Send();
    EXPECT_EQ(refused.status, 77) << refused.err;
    EXPECT_NE(refused.err.find("The Post Server refused the sign-in token."), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("\"status\": \"401\""), std::string::npos) << refused.err;
    EXPECT_TRUE(sink.Messages().empty());

    ASSERT_TRUE(platform::keyring::Write("Wendlow", GRANT_ACCOUNT, "rt-revoked", error)) << error;
    e2e::Result revoked = Send();
    EXPECT_EQ(revoked.status, 78);
    EXPECT_NE(revoked.err.find("refused the grant (invalid_grant: The grant was revoked.)"), std::string::npos)
        << revoked.err;
    for (const e2e::Result* r : {&refused, &revoked})
        ExpectNoSecretIn(r->out + r->err);
}

// Every hostile sign-in ends with a clear message, nothing stored and no secret on
// standard error; a second redirect finds no listener.
TEST_F(OAuth, HostileSignInsStoreNothing)
{
    testenv::PrivateKeyring keyring;
    ASSERT_TRUE(keyring.Ready());
    struct Case {
        const char* name;
        std::string cert;         // the token server's
        const char* reply;        // its token reply
        const char* mode;         // the browser's
        bool bHttp;               // the Token URL is http://
        const char* expected;     // in standard error
        int status;
    };
    const Case cases[] = {
        {"wrong state", "server", "good", "wrong-state", false, "did not belong to this sign-in", 78},
        {"error in the redirect", "server", "good", "error", false,
         "refused the sign-in (access_denied: The user said no.)", 78},
        {"certificate for another name", "other", "good", "follow", false, "could not be reached", 78},
        {"http:// token endpoint", "server", "good", "follow", true, "is not an https:// address", 78},
        {"10 MB token reply", "server", "huge", "follow", false, "longer than 64 KB", 78},
        {"token with CR LF", "server", "crlf", "follow", false, "characters no token holds", 78},
        {"error page", "server", "error-page", "follow", false, "answered with HTTP status 500", 78},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script server("oauth_server.py", {"FOLDER", "--cert=" + m_certs + "/" + c.cert, std::string("--reply=") + c.reply});
        ASSERT_GT(server.Port(), 0);
        std::string port = std::to_string(server.Port());
        Profile(std::string(c.bHttp ? "http" : "https") + "://127.0.0.1:" + port + "/token", "", server.Port());
        e2e::Result r = SignIn(c.mode);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
        EXPECT_EQ(StoredGrant(), "<none>");
        ExpectNoSecretIn(r.out + r.err);
        if (c.bHttp) {
            EXPECT_EQ(server.File("token.log"), "") << "nothing goes to an http:// endpoint";
        }
    }

    // The redirect followed twice: the first answer signs in, the second finds nobody.
    Script server("oauth_server.py", {"FOLDER", "--cert=" + m_certs + "/server"});
    ProfileFor(server);
    e2e::Result twice = SignIn("twice");
    EXPECT_EQ(twice.status, 0) << twice.err;
    std::string saw = BrowserSaw();
    EXPECT_NE(saw.find("[[200, \"Wendlow has your answer. You can close this tab.\\n\"], [0,"), std::string::npos)
        << saw;
}

// Tokens from elsewhere: the Token Command (here with a server that offers XOAUTH2
// only, whose payload goes after the 334), and GNOME Online Accounts before it.
TEST_F(OAuth, TokensFromTheTokenCommandAndOnlineAccounts)
{
    testenv::PrivateKeyring keyring;
    ASSERT_TRUE(keyring.Ready());
    struct Case {
        const char* command;
        const char* offered;   // what the server leaves out
        int status;
        const char* expected;  // in the message's JSON, or on standard error
    };
    const Case cases[] = {
        {"printf tok-cmd", "--exclude=OAUTHBEARER", 0, "\"mechanism\": \"XOAUTH2\", \"initial\": false"},
        {"printf tok-cmd", "", 0, "\"mechanism\": \"OAUTHBEARER\", \"initial\": true"},
        {"echo two words", "", 78,
         "The Token Command for ann@example.org gave no access token: its first line is not an access token."},
        // Not refreshed: the command is asked once.
        {"printf tok-cmd-old", "--exclude=OAUTHBEARER", 77, "\"status\": \"401\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        e2e::SmtpSink sink(SinkArgs("tok-cmd", c.offered));
        m_smtpPort = sink.Port();
        Profile("https://127.0.0.1:1/token", std::string("Token Command=") + c.command + "\n");
        e2e::Result r = Send();
        EXPECT_EQ(r.status, c.status) << r.err;
        std::string seen = c.status == 0 && !sink.Messages().empty() ? sink.Envelope(1) : r.err;
        EXPECT_NE(seen.find(c.expected), std::string::npos) << seen;
        ExpectNoSecretIn(r.out + r.err);
        if (c.status != 78) {
            std::string wire = sink.Wire(1);
            EXPECT_NE(wire.find("STARTTLS"), std::string::npos);
            ExpectNoSecretIn(wire);
        }
    }
    // Online Accounts come first, even with a Token Command set.
    Script accounts("online_accounts_mock.py", {std::string(USER) + "=goa-token", "bob@example.org=other"});
    ASSERT_TRUE(accounts.Ready()) << "GNOME Online Accounts stand-in did not start (Debian package python3-dbusmock)";
    e2e::SmtpSink sink(SinkArgs("goa-token"));
    m_smtpPort = sink.Port();
    Profile("https://127.0.0.1:1/token", "Token Command=false\n");
    e2e::Result r = Send();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sink.Messages().size(), 1u);
    ExpectNoSecretIn(r.out + r.err);
}

}  // namespace
