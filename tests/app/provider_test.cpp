// Sending through a server that asks for encryption and a login: the real program
// in console mode against aiosmtpd with STARTTLS, implicit TLS and AUTH, and
// certificates made for the test. A recorder in front of the server keeps the bytes
// as they crossed the wire, so that no credential in clear can go unnoticed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/dovecot.h"
#include "tests/support/outside_program.h"
#include "tests/support/postfix.h"
#include "tests/support/process.h"
#include "tests/support/spawn.h"
#include "tests/support/test_certs.h"
#include "tests/support/test_env.h"

namespace {

using e2e::RunSendmail;
using e2e::RunWendlow;
using e2e::RunWendlowOnTerminal;
using e2e::SmtpSink;

const char* const PASSWORD = "s3cr\xc3\xa9t pass";
// The password as AUTH PLAIN ("\0ann\0password") and AUTH LOGIN send it.
const char* const PLAIN_TOKEN = "AGFubgBzM2Nyw6l0IHBhc3M=";
const char* const LOGIN_TOKEN = "czNjcsOpdCBwYXNz";

bool HoldsCredential(const std::string& bytes)
{
    return bytes.find(PASSWORD) != std::string::npos || bytes.find(PLAIN_TOKEN) != std::string::npos ||
           bytes.find(LOGIN_TOKEN) != std::string::npos || bytes.find("AUTH") != std::string::npos;
}

void WriteProfile(const std::string& options)
{
    std::filesystem::create_directories(testenv::ConfigHome() + "/Corvane");
    testenv::WriteFile(testenv::ConfigHome() + "/Corvane/Wendlow.conf", "[Options]\nEM=me@example.org\n" + options);
}

class Provider : public ::testing::Test {
protected:
    void SetUp() override
    {
        testenv::ClearProfile();
        m_certs = testenv::TestCertificates();  // the program and the server trust the test CA only
        // No keyring here: the Password Command is the source.
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + testenv::TempDir() + "/no-bus").c_str(), 1);
    }
    std::string m_certs;
};

TEST_F(Provider, EncryptedLoginsAndTheirRefusals)
{
    const std::string unable = "The Post Server refused the login. Check the user name and the password in the Options.\n";
    struct Case {
        const char* name;
        std::vector<std::string> server;  // smtp_sink.py options; the certificate is added
        const char* cert;
        const char* host;
        int security;
        const char* password;  // what the Password Command prints
        int status;
        std::string err;       // exactly, or its beginning when it ends in "..."
        bool tlsOnWire;        // nothing but TLS after the first bytes
        const char* mechanism = "PLAIN";  // the one used when the send succeeds
    };
    const Case cases[] = {
        {"STARTTLS and PLAIN", {"--tls=starttls"}, "server", "localhost", 1, PASSWORD, 0, "", true},
        {"implicit TLS and LOGIN only", {"--tls=implicit", "--exclude=PLAIN"}, "server", "127.0.0.1", 2, PASSWORD, 0,
         "", true, "LOGIN"},
        {"wrong password", {"--tls=starttls"}, "server", "127.0.0.1", 1, "wrong", 77,
         unable + "535 5.7.8 Authentication credentials invalid\n", true},
        {"STARTTLS not offered", {}, "server", "127.0.0.1", 1, PASSWORD, 69,
         "The Post Server does not offer STARTTLS, so the connection cannot be encrypted. Nothing was sent.\n",
         false},
        {"certificate for another name", {"--tls=starttls"}, "other", "localhost", 1, PASSWORD, 69,
         "The certificate of the Post Server localhost is not trusted: hostname mismatch.\n", true},
        {"unknown authority", {"--tls=implicit"}, "rogue", "127.0.0.1", 2, PASSWORD, 69,
         "The certificate of the Post Server 127.0.0.1 is not trusted: unable to get local issuer certificate.\n",
         true},
        {"message over the announced SIZE", {"--tls=starttls", "--size=100"}, "server", "127.0.0.1", 1, PASSWORD, 69,
         "The message is ...", true},
        // What EHLO told before STARTTLS counts no more after it (RFC 3207 section 4.2).
        {"a limit announced before STARTTLS only", {"--tls=starttls", "--before-tls=SIZE 10"}, "server", "127.0.0.1", 1,
         PASSWORD, 0, "", true},
        // The mechanisms as older servers write them: "AUTH=", any case.
        {"AUTH=login in small letters", {"--tls=starttls", "--ehlo-auth=auth=login cram-md5"}, "server", "127.0.0.1",
         1, PASSWORD, 0, "", true, "LOGIN"},
        {"STARTTLS refused", {"--tls=starttls", "--refuse-starttls=454 4.7.0 TLS not available now"}, "server",
         "127.0.0.1", 1, PASSWORD, 75,
         "The Post Server refused to encrypt the connection. Nothing was sent.\n454 4.7.0 TLS not available now\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.server;
        args.push_back("--cert=" + m_certs + "/" + c.cert);
        args.push_back(std::string("--login=ann:") + PASSWORD);
        args.push_back("--record");
        SmtpSink sink(args);
        ASSERT_GT(sink.Port(), 0);
        WriteProfile("POS=" + std::string(c.host) + ":" + std::to_string(sink.Port()) +
                     "\nSecurity=" + std::to_string(c.security) + "\nUser=ann\nPassword%20Command=echo " + c.password + "\n");
        auto r = RunWendlow({"Ann", "ann@example.org", "", "Hi"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(testenv::MatchesText(r.err, c.err)) << r.err;
        EXPECT_EQ(r.err.find(PASSWORD), std::string::npos);
        EXPECT_EQ(sink.Messages().size(), c.status == 0 ? 1u : 0u);
        if (c.status == 0) {
            EXPECT_NE(sink.Envelope(1).find("\"tls\": true, \"login\": \"ann\", \"mechanism\": \"" +
                                            std::string(c.mechanism) + "\""),
                      std::string::npos)
                << sink.Envelope(1);
        }

        std::string wire = sink.Wire(1);
        EXPECT_FALSE(HoldsCredential(wire));
        EXPECT_EQ(wire.find("MAIL"), std::string::npos);
        if (c.security == 1 && c.tlsOnWire) {
            EXPECT_EQ(wire.find("STARTTLS\r\n"), wire.find("\r\n") + 2) << "EHLO, STARTTLS, then TLS only";
        }
        if (c.security == 2) {
            EXPECT_EQ(wire.find("EHLO"), std::string::npos);
        }
        if (!c.tlsOnWire) {
            EXPECT_TRUE(std::regex_match(wire, std::regex("EHLO [^\r\n ]+\r\n(STARTTLS\r\n)?QUIT\r\n"))) << wire;
        }
    }
}


// A body file is read on the way to the wire; its size still counts against the
// limit the server announced, before MAIL.
TEST_F(Provider, ABodyFileOverTheAnnouncedSizeIsRefusedBeforeMail)
{
    SmtpSink sink({"--tls=starttls", "--size=3000", "--cert=" + m_certs + "/server", std::string("--login=ann:") + PASSWORD});
    ASSERT_GT(sink.Port(), 0);
    WriteProfile("POS=127.0.0.1:" + std::to_string(sink.Port()) + "\nSecurity=1\nUser=ann\nPassword%20Command=echo " +
                 PASSWORD + "\n");
    std::string body;
    for (int i = 0; i < 50; ++i)
        body += std::string(99, 'x') + "\n";
    testenv::WriteFile(testenv::TempDir() + "/large-body.txt", body);
    auto r = RunWendlow({"Ann", "ann@example.org", testenv::TempDir() + "/large-body.txt", "Hi"});
    EXPECT_EQ(r.status, 69);
    EXPECT_EQ(r.err.rfind("The message is ", 0), 0u) << r.err;
    EXPECT_TRUE(sink.Messages().empty());
}
TEST_F(Provider, AUserNameWithoutEncryptionIsRefusedBeforeConnecting)
{
    SmtpSink sink({"--login=ann:x", "--record"});
    for (const char* security : {"", "Security=0\n", "Security=7\n"}) {
        SCOPED_TRACE(security);
        WriteProfile("POS=127.0.0.1:" + std::to_string(sink.Port()) + "\nUser=ann\n" + security);
        auto r = RunWendlow({"Ann", "ann@example.org"});
        EXPECT_EQ(r.status, 78);
        EXPECT_EQ(r.err, "A user name is set but the connection is not encrypted: choose STARTTLS or SSL/TLS in the "
                         "Options.\n");
    }
    EXPECT_FALSE(sink.Connected(1));
}

// Without a keyring: the Password Command, else a question on a terminal, else a
// clear message and status 78, before anything is connected.
TEST_F(Provider, WherePasswordsComeFromWithoutAKeyring)
{
    SmtpSink sink({"--tls=starttls", "--cert=" + m_certs + "/server", std::string("--login=ann:") + PASSWORD,
                   "--record"});
    const std::string profile = "POS=127.0.0.1:" + std::to_string(sink.Port()) + "\nSecurity=1\nUser=ann\n";
    const std::string none = "No password for ann@127.0.0.1 is stored. Enter it in the Options (Server Settings), or "
                             "set \"Password Command\" in " + testenv::ConfigHome() + "/Corvane/Wendlow.conf.\n";
    struct Case {
        const char* name;
        std::string command;
        std::string err;
    };
    const Case cases[] = {
        {"no source, no terminal", "", none},
        {"command fails", "Password%20Command=false\n",
         "The Password Command for ann@127.0.0.1 gave no password: \"false\" failed with status 1.\n"},
        {"command missing", "Password%20Command=/no/such/helper\n",
         "The Password Command for ann@127.0.0.1 gave no password: \"/no/such/helper\" cannot be started: No such "
         "file or directory.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteProfile(profile + c.command);
        auto r = RunWendlow({"Ann", "ann@example.org"});
        EXPECT_EQ(r.status, 78);
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_FALSE(sink.Connected(1));

    // On a terminal the question comes, and the answer is the password.
    WriteProfile(profile);
    auto r = RunWendlowOnTerminal({"Ann", "ann@example.org"}, std::string(PASSWORD) + "\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Password for ann@127.0.0.1: ");
    EXPECT_EQ(sink.Messages().size(), 1u);
}

// A profile without the new values speaks as before: HELO, no EHLO, no TLS, port 25
// unless named; the exchange compared byte for byte as it crossed the wire.
TEST_F(Provider, ADefaultProfileKeepsThePlainExchangeByteForByte)
{
    SmtpSink sink({"--record"});
    WriteProfile("POS=127.0.0.1:" + std::to_string(sink.Port()) + "\n");
    testenv::WriteFile(testenv::TempDir() + "/plain-body.txt", "Hello Ann,\n.dot\nBye\n");
    auto r = RunWendlow({"Ann", "ann@example.org", testenv::TempDir() + "/plain-body.txt", "Hi"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto messages = sink.Messages();
    ASSERT_EQ(messages.size(), 1u);
    std::smatch helo;
    const std::string envelope = sink.Envelope(1);
    ASSERT_TRUE(std::regex_search(envelope, helo, std::regex("\"helo\": \"([^\"]+)\""))) << envelope;
    // The sink keeps the data with dot transparency undone; on the wire the dot is doubled.
    std::string data = std::regex_replace(messages[0], std::regex("\r\n\\."), "\r\n..");
    EXPECT_EQ(sink.Wire(1), "HELO " + helo[1].str() + "\r\nMAIL From:<me@example.org>\r\nRCPT TO:<ann@example.org>\r\n"
                            "DATA\r\n" + data + ".\r\nQUIT\r\n");
}

// End to end through a real Postfix: smtpd with STARTTLS required, Cyrus SASL from a
// sasldb of the test's own, relaying only for a client that logged in.
TEST_F(Provider, ThroughARealPostfixWithStartTlsAndSasl)
{
    testenv::RequireProgram("/usr/sbin/saslpasswd2");
    // Cyrus SASL's PLAIN and LOGIN are plugins in a package of their own; without them
    // the login fails only after smtpd's time-outs.
    bool mechanisms = false;
    for (const auto& dir : std::filesystem::directory_iterator("/usr/lib"))
        mechanisms = mechanisms || (std::filesystem::exists(dir.path() / "sasl2/libplain.so") &&
                                    std::filesystem::exists(dir.path() / "sasl2/liblogin.so"));
    ASSERT_TRUE(mechanisms) << "Cyrus SASL's PLAIN and LOGIN are not installed: install the Debian package "
                               "libsasl2-modules (scripts/setup.sh does)";
    // The user database, readable by Postfix's own user, which smtpd runs as.
    char tmpl[] = "/tmp/wendlow-sasl-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string sasl = tmpl;
    struct Gone {
        std::string dir;
        ~Gone() { std::error_code ignored; std::filesystem::remove_all(dir, ignored); }
    } gone{sasl};
    ::chmod(tmpl, 0755);
    int in[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    pid_t pid = testenv::SpawnChild({"/usr/sbin/saslpasswd2", "-p", "-c", "-f", sasl + "/sasldb2", "-u", "wendlow.test",
                                     "ann"},
                                    {"PATH=/usr/sbin:/usr/bin:/bin"}, in[0], 2, 2);
    ::close(in[0]);
    ASSERT_EQ(::write(in[1], PASSWORD, std::strlen(PASSWORD)), static_cast<ssize_t>(std::strlen(PASSWORD)));
    ::close(in[1]);
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_EQ(status, 0);
    ::chmod((sasl + "/sasldb2").c_str(), 0644);

    SmtpSink sink;
    ASSERT_GT(sink.Port(), 0);
    e2e::PostfixRelay postfix(sink.Port(), "smtpd_tls_cert_file = " + m_certs + "/server.pem\n"
                                           "smtpd_tls_key_file = " + m_certs + "/server.key\n"
                                           "smtpd_tls_security_level = encrypt\n"
                                           "smtpd_tls_auth_only = yes\n"
                                           "smtpd_sasl_auth_enable = yes\n"
                                           "smtpd_sasl_type = cyrus\n"
                                           "smtpd_sasl_path = smtpd\n"
                                           "smtpd_sasl_local_domain = wendlow.test\n"
                                           "smtpd_relay_restrictions = permit_sasl_authenticated, reject\n",
                              {{"sasl/smtpd.conf", "pwcheck_method: auxprop\nauxprop_plugin: sasldb\n"
                                                   "mech_list: PLAIN LOGIN\nsasldb_path: " + sasl + "/sasldb2\n"}});
    ASSERT_GT(postfix.Port(), 0) << postfix.Error();
    const std::string profile = "POS=localhost:" + std::to_string(postfix.Port()) + "\nSecurity=1\nUser=ann\n";

    // Without a login Postfix relays nothing: the user name matters.
    WriteProfile(profile + "Password%20Command=echo wrong\n");
    auto refused = RunWendlow({"Ann", "ann@example.org", "", "Hi"});
    EXPECT_EQ(refused.status, 77);
    EXPECT_EQ(refused.err.rfind("The Post Server refused the login. Check the user name and the password in the "
                                "Options.\n535 5.7.8 Error: authentication failed",
                                0),
              0u)
        << refused.err;

    WriteProfile(profile + "Password%20Command=echo " + PASSWORD + "\n");
    testenv::WriteFile(testenv::TempDir() + "/postfix-body.txt", "Hello Ann,\n.a line with a dot\nBye\n");
    auto sent = RunWendlow({"Ann", "ann@example.org", testenv::TempDir() + "/postfix-body.txt", "Through Postfix"});
    EXPECT_EQ(sent.status, 0) << sent.err << postfix.Log();
    std::vector<std::string> messages;
    for (int i = 0; i < 1500 && (messages = sink.Messages()).empty(); ++i)
        ::poll(nullptr, 0, 20);  // Postfix relays from its queue when it gets to it
    ASSERT_EQ(messages.size(), 1u) << postfix.Log();
    EXPECT_NE(messages[0].find("Subject: Through Postfix\r\n"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("\r\n\r\nHello Ann,\r\n.a line with a dot\r\nBye\r\n"), std::string::npos) << messages[0];
    // Postfix's trace header: ESMTP with STARTTLS ("S") and a login ("A").
    EXPECT_NE(messages[0].find(") with ESMTPSA id "), std::string::npos) << messages[0];
}

// The same through Dovecot's submission service with its default settings: STARTTLS,
// a login from its passwd-file, every message relayed as it arrives. The command line
// and wendlow-sendmail each send; what reaches the far side is what they sent, under
// Dovecot's trace header.
TEST_F(Provider, ThroughDovecotsSubmissionService)
{
    SmtpSink sink;
    e2e::DovecotSubmission dovecot(sink.Port(), m_certs, "ann", PASSWORD);
    ASSERT_GT(dovecot.Port(), 0) << dovecot.Error();
    const std::string profile = "POS=localhost:" + std::to_string(dovecot.Port()) + "\nSecurity=1\nUser=ann\n";

    WriteProfile(profile + "Password%20Command=echo " + PASSWORD + "\n");
    testenv::WriteFile(testenv::TempDir() + "/dovecot-body.txt", "Hello Ann,\n.a line with a dot\n.\nBye\n");
    auto sent = RunWendlow({"Ann", "ann@example.org", testenv::TempDir() + "/dovecot-body.txt", "Through Dovecot"});
    EXPECT_EQ(sent.status, 0) << sent.err << dovecot.Log();
    const std::string given = "From: Me <me@example.org>\nTo: Ann <ann@example.org>\nCc: bob@example.org\n"
                              "Subject: Through Dovecot by sendmail\nDate: Mon, 05 Jul 1999 14:03:22 +0100\n"
                              "Message-ID: <dovecot-1@example.org>\n\nHello Ann,\n.\n..two dots\nBye\n";
    auto piped = RunSendmail({"-t"}, given);
    EXPECT_EQ(piped.status, 0) << piped.err << dovecot.Log();

    auto messages = sink.Messages();
    ASSERT_EQ(messages.size(), 2u) << dovecot.Log();
    for (const std::string& m : messages) {
        // Dovecot's trace header first: ESMTP with STARTTLS ("S") and a login ("A").
        EXPECT_EQ(m.rfind("Received: from ", 0), 0u) << m;
        EXPECT_NE(m.find("\tby dovecot.wendlow.test with ESMTPSA\r\n"), std::string::npos) << m;
    }
    EXPECT_NE(messages[0].find("\r\nSubject: Through Dovecot\r\n"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("\r\n\r\nHello Ann,\r\n.a line with a dot\r\n.\r\nBye\r\n"), std::string::npos)
        << messages[0];
    // wendlow-sendmail's message as it was given, in CR LF, after the trace header.
    std::string crlf;
    for (char c : given)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const size_t own = messages[1].find("\r\nFrom: Me <me@example.org>\r\n");
    ASSERT_NE(own, std::string::npos) << messages[1];
    EXPECT_EQ(messages[1].substr(own + 2), crlf) << messages[1];
    for (int n : {1, 2})
        EXPECT_NE(sink.Envelope(n).find("\"from\": \"me@example.org\""), std::string::npos) << sink.Envelope(n);
    EXPECT_NE(sink.Envelope(2).find("\"to\": [\"ann@example.org\", \"bob@example.org\"]"), std::string::npos)
        << sink.Envelope(2);

    // Last, since Dovecot delays every later login from an address that failed one.
    WriteProfile(profile + "Password%20Command=echo wrong\n");
    auto refused = RunWendlow({"Ann", "ann@example.org", "", "Hi"});
    EXPECT_EQ(refused.status, 77);
    EXPECT_TRUE(testenv::MatchesText(refused.err, "The Post Server refused the login. Check the user name and the "
                                                  "password in the Options.\n535 ..."))
        << refused.err;
    EXPECT_EQ(sink.Messages().size(), 2u);
}

}  // namespace
