// wendlow-sendmail, the real program, with real mailers in front and aiosmtpd behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/process.h"
#include "tests/support/spawn.h"
#include "tests/support/test_certs.h"
#include "tests/support/test_env.h"

namespace {

using e2e::RunProgram;
using e2e::RunSendmail;
using e2e::SmtpSink;

// Runs the built command-line mailer as a child process and checks three things together: its exit
// status, its error text, and the message and envelope that reached a local SMTP sink. The fixture
// makes a fresh sink for each test and points the profile at its port, so the program finds its
// server through the configuration file as it would for a user. Tests that need other settings
// write that file again before the next run. Messages go in with LF line ends and are expected
// back with CRLF. The last two tests put git send-email and s-nail in front and compare their own
// record of the message with the delivered one.
const std::string BIN = WENDLOW_BINARY_DIR "/app";

// The smallest profile that can send: a server address and the user's own address.
// create_directories does nothing when the folder exists, and since SetUp comes through here, the
// tests can later write Wendlow.conf without creating its folder.
void WriteProfile(const SmtpSink& sink)
{
    std::filesystem::create_directories(testenv::ConfigHome() + "/Corvane");
    testenv::WriteFile(testenv::ConfigHome() + "/Corvane/Wendlow.conf",
                       "[Options]\nPOS=127.0.0.1:" + std::to_string(sink.Port()) + "\nEM=me@example.org\n");
}

// Puts a CR before each LF, so "a\n\nb\n" becomes "a\r\n\r\nb\r\n". The text must have bare LFs:
// one that already has CRLF would come out with two CRs.
std::string CrLf(const std::string& text) { return std::regex_replace(text, std::regex("\n"), "\r\n"); }

// The envelope's recipients as the sink's JSON lists them.
std::string EnvelopeTo(const std::string& to) { return "\"to\": [" + to + "]"; }

// googletest builds a new fixture object for each test, so message counts and envelope numbers
// start afresh with each one. Within a test they add up over the runs.
class Sendmail : public ::testing::Test {
protected:
    void SetUp() override
    {
        testenv::ClearProfile();
        // What an earlier test kept would go out with this one's message.
        std::filesystem::remove_all(testenv::TempDir() + "/state/wendlow");
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // sink that has no port. The profile needs that port, hence the check before WriteProfile.
        ASSERT_GT(sink.Port(), 0);
        WriteProfile(sink);
    }
    // The sink refuses these two recipients with the replies given: nobody with a permanent 5xx
    // code, busy with a temporary 4xx one. A test that expects delivery must use other addresses.
    SmtpSink sink{{"nobody@example.org=550 5.1.1 No such user", "busy@example.org=451 4.3.0 Try again later"}};
};

// The expected envelope starts with the address from the command line, then follows the message's
// header from top to bottom. That is why the Bcc addresses come before the Cc one here.
TEST_F(Sendmail, RecipientsFromToCcAndBccWithBccLeftOut)
{
    // Dots, a lone dot with -i, folded lines and a date and id of its own: all as given.
    const std::string header = "From: Ann <ann@example.org>\n"
                               "To: \"Doe, John\" <john@example.org>,\n  team: amy@example.org;\n"
                               "Subject: Nightly\n"
                               "Bcc: Hidden <hidden@example.org>,\n\tboss@example.org\n"
                               "Cc: carl@example.org (Carl)\n"
                               "Date: Mon, 05 Jul 1999 14:03:22 +0100\n"
                               "Message-ID: <given@example.org>\n";
    // The first LF ends the header. In SMTP a line that starts with a dot gets a second one on the
    // wire, which the receiver takes off; without it the lone "." would end the message early and
    // "..two" would arrive as ".two".
    const std::string body = "\nbody\n.\n..two\n.x\n";
    auto r = RunSendmail({"-t", "-i", "extra@example.org"}, header + body);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto messages = sink.Messages();
    ASSERT_EQ(messages.size(), 1u);
    // In this regex "." stops at a line end, so the folded second line of the Bcc field has to be
    // spelled out. Taking out the first line alone would leave its continuation attached to
    // Subject.
    std::string kept = std::regex_replace(header, std::regex("Bcc: .*\n\tboss@example.org\n"), "");
    // An exact comparison is possible because the message brings its own From, Date and
    // Message-ID, so no generated line is expected.
    EXPECT_EQ(messages[0], CrLf(kept + body));
    // Envelopes are counted from 1, the vector of messages from 0. The closing bracket that
    // EnvelopeTo adds makes the search fail if a further recipient follows the listed ones.
    EXPECT_NE(sink.Envelope(1).find("\"from\": \"me@example.org\", " +
                                    EnvelopeTo("\"extra@example.org\", \"john@example.org\", \"amy@example.org\", "
                                               "\"hidden@example.org\", \"boss@example.org\", \"carl@example.org\"")),
              std::string::npos)
        << sink.Envelope(1);
}

// What mailers hand over beyond a plain message: delivery status options, a name
// where an address belongs, a return address typed with blanks around it.
TEST_F(Sendmail, MailersOptionsAndSlipsInTheirInput)
{
    struct Case {
        const char* name;
        std::string profileAddress;
        std::vector<std::string> args;
        std::string message;
        int status;
        std::string err;
        std::string envelope;  // the sink's "from" and "to", when it was sent
    };
    // Status 64 goes with a bad command line and 65 with a bad message. Cases that expect either
    // leave the envelope empty, since it is looked at only when the status is 0.
    const Case cases[] = {
        // This server offers no DSN: the options pass unused.
        {"neomutt's delivery status options", "me@example.org", {"-N", "failure", "-R", "hdrs", "-V", "id1", "ann@example.org"},
         "Subject: s\n\nb\n", 0, "", "\"from\": \"me@example.org\", " + EnvelopeTo("\"ann@example.org\"")},
        {"an unknown -N value", "me@example.org", {"-N", "sometimes", "ann@example.org"}, "Subject: s\n\nb\n", 64,
         "wendlow-sendmail: -N takes never, or success, failure and delay separated by commas, not sometimes\n...", ""},
        {"an unquoted comma in a name", "me@example.org", {"-t"},
         "To: J\xc3\xbcrgen M\xc3\xbcller, \xc3\x89lo\xc3\xafse <j@example.de>\nSubject: s\n\nb\n", 65,
         "wendlow-sendmail: The message's To field names \"J\xc3\xbcrgen M\xc3\xbcller\", which is not an address; "
         "nothing was sent.\n",
         ""},
        {"blanks around the profile's address", "  me@example.org ", {"ann@example.org"}, "Subject: s\n\nb\n", 0, "",
         "\"from\": \"me@example.org\", " + EnvelopeTo("\"ann@example.org\"")},
    };
    // One sink serves all the cases, so this is a running total: 1 after the first case, still 1
    // after the two refused ones, 2 after the last.
    std::size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The address stands in double quotes so that the blanks around it are inside the value
        // and not at the ends of the line.
        testenv::WriteFile(testenv::ConfigHome() + "/Corvane/Wendlow.conf",
                           "[Options]\nPOS=127.0.0.1:" + std::to_string(sink.Port()) + "\nEM=\"" + c.profileAddress + "\"\n");
        auto r = RunSendmail(c.args, c.message);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(testenv::MatchesText(r.err, c.err)) << r.err;
        if (c.status == 0) {
            ASSERT_EQ(sink.Messages().size(), ++sent);
            EXPECT_NE(sink.Envelope(sent).find(c.envelope), std::string::npos) << sink.Envelope(sent);
        }
        // For a refused case the total was not raised, so this is the check that nothing went out.
        EXPECT_EQ(sink.Messages().size(), sent);
    }
}

// The name from -F goes with the profile's address in the added From line, while the address from
// -f appears in the envelope alone.
TEST_F(Sendmail, DateMessageIdAndFromAddedWhenMissing)
{
    auto r = RunSendmail({"-F", "Cron Daemon", "-f", "root@example.org", "ann@example.org"},
                         "Subject: disk\n\nfull\n.\nnot part of it\n");  // from a pipe a lone "." is a line
    ASSERT_EQ(r.status, 0) << r.err;
    auto messages = sink.Messages();
    ASSERT_EQ(messages.size(), 1u);
    // The added lines come after the given ones, in this order. The two classes in the Message-ID
    // take the visible ASCII characters except ">", so the id cannot hold a blank or run past its
    // closing bracket.
    const std::regex form("Subject: disk\r\n"
                          "From: Cron Daemon<me@example.org>\r\n"
                          "Date: [A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}\r\n"
                          "Message-ID: <[!-=?-~]+@[!-=?-~]+>\r\n\r\nfull\r\n\\.\r\nnot part of it\r\n");
    // regex_match has to cover the whole message, so an additional line anywhere, such as an
    // invented To, fails the test.
    EXPECT_TRUE(std::regex_match(messages[0], form)) << messages[0];
    // -f is the envelope's sender only; the To of a message without one is not made up.
    EXPECT_NE(sink.Envelope(1).find("\"from\": \"root@example.org\", " + EnvelopeTo("\"ann@example.org\"")),
              std::string::npos);

    // Two messages sent at once have different ids.
    ASSERT_EQ(RunSendmail({"ann@example.org"}, "Subject: disk\n\nfull\n").status, 0);
    ASSERT_EQ(sink.Messages().size(), 2u);
    std::smatch a, b;
    const std::regex id("Message-ID: (.*)\r\n");
    ASSERT_TRUE(std::regex_search(messages[0], a, id));
    // The match results hold iterators into the string searched, so the second message needs a
    // named copy that lives as long as b does.
    std::string second = sink.Messages()[1];
    ASSERT_TRUE(std::regex_search(second, b, id));
    EXPECT_NE(a[1].str(), b[1].str());
}

TEST_F(Sendmail, TheAddedFromFollowsTheProfileAndTheOptions)
{
    // Ends without an EM line, so that each case can add the address or leave it out.
    const std::string pos = "[Options]\nPOS=127.0.0.1:" + std::to_string(sink.Port()) + "\n";
    struct Case {
        const char* name;
        std::string profile;
        std::vector<std::string> args;
        std::string header;  // of the message given
        const char* from;    // the line delivered; nullptr: none
    };
    // The cases give an order of precedence: the message's own From, then the profile's address,
    // then the one from -f, and with none of these no From line at all. In the first case the two
    // bytes C3 85 turn into "=C3=85" inside an encoded word.
    const Case cases[] = {
        {"a name beyond ASCII", "EM=me@example.org\n", {"-F", "\xc3\x85sa"}, "", "From: =?UTF-8?Q?=C3=85sa?= <me@example.org>"},
        {"a MIME message", "EM=me@example.org\n", {"-F", "Cron Daemon"}, "MIME-Version: 1.0\n",
         "From: Cron Daemon<me@example.org>"},
        {"the profile's address over -f", "EM=me@example.org\n", {"-f", "root@example.org"}, "", "From: me@example.org"},
        {"-f without one in the profile", "", {"-f", "root@example.org"}, "", "From: root@example.org"},
        {"no address at all", "", {}, "", nullptr},
        {"the message's own", "EM=me@example.org\n", {"-F", "X"}, "From: Own <own@example.org>\n",
         "From: Own <own@example.org>"},
    };
    std::size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::WriteFile(testenv::ConfigHome() + "/Corvane/Wendlow.conf", pos + c.profile);
        std::vector<std::string> args = c.args;
        args.push_back("ann@example.org");
        auto r = RunSendmail(args, c.header + "Subject: s\n\nb\n");
        ASSERT_EQ(r.status, 0) << r.err;
        auto messages = sink.Messages();
        ASSERT_EQ(messages.size(), ++n);
        // The 2 keeps the line end of the last header line, which the regex below needs when From
        // is that line. With "Subject: s\r\n\r\nb" the blank line is found at 10 and the first 12
        // characters are kept.
        std::string header = messages.back().substr(0, messages.back().find("\r\n\r\n") + 2);
        std::smatch m;
        // The first group ties the match to the start of a line, so "From:" inside another field
        // does not count. The second group is the line without its line end.
        bool found = std::regex_search(header, m, std::regex("(^|\r\n)(From:[^\r]*)\r\n"));
        // A null from is turned into "(none)" before the comparison, because a std::string must
        // not be compared with a null pointer.
        EXPECT_EQ(found ? m[2].str() : std::string("(none)"), c.from ? c.from : "(none)") << header;
    }
}

// One refusal holds the message back from the accepted recipients too. What follows depends on the
// reply: a permanent refusal gives 69, a temporary one gives 0 with the message kept in the
// Outbox, or 75 when keeping is switched off.
TEST_F(Sendmail, OneRefusedRecipientAmongThreeSendsNothing)
{
    auto r = RunSendmail({"-t"}, "To: ann@example.org, nobody@example.org\nCc: bob@example.org\n\nhello\n");
    EXPECT_EQ(r.status, 69);
    // Refused for good: kept among the unsent, where the desktop shows it.
    EXPECT_TRUE(testenv::MatchesText(
        r.err, "wendlow-sendmail: The Post Server refused the recipient <nobody@example.org>; nothing was sent.\n"
               "550 5.1.1 No such user\nwendlow-sendmail: It is kept among the unsent messages of the Outbox (..."))
        << r.err;
    EXPECT_TRUE(sink.Messages().empty());

    // Refused for now: nothing for anyone, and kept in the Outbox for later, as a
    // mail transport keeps it; without the Outbox, status 75 as before.
    r = RunSendmail({"ann@example.org", "busy@example.org", "bob@example.org"}, "Subject: s\n\nhello\n");
    // Success although nothing was delivered: the message is in the Outbox, so the caller need not
    // try again.
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("<busy@example.org>; nothing was sent.\n451 4.3.0 Try again later\n"
                         "The message is kept in the Outbox ("),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(sink.Messages().empty());
    // The key is "Sendmail Keep", with its blank written as %20. The whole profile is written
    // again because the server and address lines are still needed beside it.
    testenv::WriteFile(testenv::ConfigHome() + "/Corvane/Wendlow.conf",
                       "[Options]\nPOS=127.0.0.1:" + std::to_string(sink.Port()) +
                           "\nEM=me@example.org\nSendmail%20Keep=0\n");
    r = RunSendmail({"ann@example.org", "busy@example.org", "bob@example.org"}, "Subject: s\n\nhello\n");
    EXPECT_EQ(r.status, 75);
    EXPECT_NE(r.err.find("<busy@example.org>; nothing was sent.\n451 4.3.0 Try again later\n"), std::string::npos)
        << r.err;
    // The refusal is reported as before, but the text must not claim that the message was kept.
    EXPECT_EQ(r.err.find("Outbox"), std::string::npos) << r.err;
    EXPECT_TRUE(sink.Messages().empty());
}

TEST_F(Sendmail, UsageAndSetUpErrors)
{
    auto r = RunSendmail({"-x", "ann@example.org"}, "");
    EXPECT_EQ(r.status, 64);
    EXPECT_NE(r.err.find("unknown option -x\nUsage: wendlow-sendmail "), std::string::npos) << r.err;

    r = RunSendmail({"-t"}, "Subject: to nobody\n\nhello\n");
    EXPECT_EQ(r.status, 65);
    EXPECT_NE(r.err.find("No recipients"), std::string::npos) << r.err;

    // The option given twice is reported once, and -v is accepted without a word. Neither keeps
    // the message from being sent.
    r = RunSendmail({"-v", "-oem", "-B8BITMIME", "-oem", "ann@example.org"}, "Subject: s\n\nb\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "wendlow-sendmail: ignoring -oem\nwendlow-sendmail: ignoring -B8BITMIME\n");

    testenv::ClearProfile();
    r = RunSendmail({"ann@example.org"}, "Subject: s\n\nb\n");
    EXPECT_EQ(r.status, 78);
    EXPECT_NE(r.err.find("No Post Server is set"), std::string::npos) << r.err;
    // The one message is from the run with the ignored options; the three failing runs added none.
    EXPECT_EQ(sink.Messages().size(), 1u);
}

TEST_F(Sendmail, EncryptionAndLoginFromTheSameSettingsAsTheWindowedProgram)
{
    const std::string certs = testenv::TestCertificates();
    // No keyring on this bus: the Password Command is the source.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + testenv::TempDir() + "/no-bus").c_str(), 1);
    // A second sink with STARTTLS and a login, used in place of the fixture's plain one. The
    // profile below names its port, and its user matches the name before the colon.
    SmtpSink tls({"--tls=starttls", "--cert=" + certs + "/server", "--login=ann:s3cret"});
    ASSERT_GT(tls.Port(), 0);
    // Shared by both runs, and without a source for the password. The first run adds the Password
    // Command line; the second uses the text as it stands.
    const std::string profile = "[Options]\nEM=me@example.org\nPOS=localhost:" + std::to_string(tls.Port()) +
                                "\nSecurity=1\nUser=ann\n";
    const std::string message = "To: ann@example.org\nSubject: over TLS\nDate: Mon, 05 Jul 1999 14:03:22 +0100\n"
                                "Message-ID: <tls@example.org>\nFrom: me@example.org\n\nhello\n";
    testenv::WriteFile(testenv::ConfigHome() + "/Corvane/Wendlow.conf", profile + "Password%20Command=echo s3cret\n");
    auto r = RunSendmail({"-t"}, message);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(tls.Messages().size(), 1u);
    EXPECT_EQ(tls.Messages()[0], CrLf(message));
    EXPECT_NE(tls.Envelope(1).find("\"tls\": true, \"login\": \"ann\""), std::string::npos) << tls.Envelope(1);

    // Without a password nothing is read or sent.
    testenv::WriteFile(testenv::ConfigHome() + "/Corvane/Wendlow.conf", profile);
    r = RunSendmail({"-t"}, message);
    EXPECT_EQ(r.status, 78);
    EXPECT_NE(r.err.find("wendlow-sendmail: No password for ann@localhost is stored."), std::string::npos) << r.err;
    // Connection 2 would be the second run's, so the missing password has to be noticed before the
    // server is contacted.
    EXPECT_FALSE(tls.Connected(2));
    // The environment belongs to the process and not to the fixture, so the change has to be
    // undone here.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST_F(Sendmail, OnADesktopItStillLoadsNoWindowCode)
{
    // A real X server: the windowed program would open its windows there.
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // With -displayfd Xvfb picks a free display itself and writes its number and a newline to that
    // descriptor, here its standard output, once it is ready. No fixed number can clash and no
    // waiting time has to be guessed.
    pid_t x = testenv::SpawnChild({"Xvfb", "-displayfd", "1", "-nolisten", "tcp"}, {}, -1, out[1], quiet);
    // Were this copy of the write end left open, the read loop would never see the end of the pipe
    // if Xvfb died early, and the test would hang.
    close(out[1]);
    close(quiet);
    ASSERT_GT(x, 0);
    std::string number;
    // Collects the digits up to the newline: "99\n" gives "99", used below as DISPLAY=:99. The end
    // of the pipe or a read error ends the loop too, leaving number empty if nothing came.
    for (char c; read(out[0], &c, 1) == 1 && c != '\n';)
        number += c;
    close(out[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb gave no display";

    const std::string logDir = testenv::TempDir() + "/sendmail-ld";
    std::filesystem::create_directories(logDir);
    const std::string input = testenv::TempDir() + "/desktop.eml";
    testenv::WriteFile(input, "To: ann@example.org\nSubject: from cron\n\nhello\n");
    int in = open(input.c_str(), O_RDONLY | O_CLOEXEC);
    // LD_DEBUG makes the dynamic loader log the libraries it searches for and loads, and
    // LD_DEBUG_OUTPUT sends this to files in logDir, away from the program's stderr.
    auto r = RunProgram({BIN + "/wendlow-sendmail", "-t"}, in,
                        {"DISPLAY=:" + number, "LD_DEBUG=libs", "LD_DEBUG_OUTPUT=" + logDir + "/log"});
    close(in);
    // The server is stopped and reaped before the checks, so it is gone whatever they find.
    kill(x, SIGTERM);
    waitpid(x, nullptr, 0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sink.Messages().size(), 1u);
    std::vector<std::string> loaded = e2e::LibrariesLoaded(logDir);
    // The control for the loop below: with an empty log that loop would have nothing to object to
    // and would pass.
    EXPECT_TRUE(std::count(loaded.begin(), loaded.end(), "libc.so.6")) << "no record of the loaded libraries";
    for (const std::string& library : loaded) {
        EXPECT_FALSE(e2e::IsQtLibrary(library)) << library;
        EXPECT_FALSE(e2e::IsGuiLibrary(library)) << library;
    }
}

// Soft line breaks out, "=XX" made bytes again (RFC 2045 section 6.7).
std::string DecodeQuotedPrintable(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '=') {
            out += text[i];
        } else if (text.compare(i + 1, 2, "\r\n") == 0) {
            // Together with the loop's own step this passes over three characters, the "=" and the
            // CRLF, and puts nothing out.
            i += 2;
        } else {
            // "=C3" becomes the single byte 195. If no hex digit follows the "=", stoi throws, so
            // badly formed output fails the test instead of being decoded to something else.
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        }
    }
    return out;
}

TEST_F(Sendmail, AMessageWithoutMimeGetsItWhenItsBytesNeedIt)
{
    // Far beyond what is kept in memory, so the body is read back from the spool.
    std::string body;
    // Each line carries the size reached before it, 0 in the first and 35 in the second, so a
    // block lost, repeated or swapped on the way through the spool shows. The literal is split
    // before "e" because a hex escape takes in all the hex digits that follow it.
    while (body.size() < 3 * 1024 * 1024)
        body += "Gr\xc3\xbc\xc3\x9f" "e von \xc3\x85sa, line " + std::to_string(body.size()) + "\n.dot line\n";
    // Longer than the 998 characters SMTP allows in a line, so it can arrive whole only through
    // the soft breaks of quoted-printable.
    const std::string longLine = std::string(1200, 'x') + "\n";
    auto r = RunSendmail({"ann@example.org"}, "Subject: Gr\xc3\xbc\xc3\x9f" "e\nTo: ann@example.org\n"
                                              "Cc: \"Berg, \xc3\x85sa\" <asa@example.org>, bob@example.org\n\n" +
                                                  body + longLine);
    ASSERT_EQ(r.status, 0) << r.err;
    auto messages = sink.Messages();
    ASSERT_EQ(messages.size(), 1u);
    std::size_t end = messages[0].find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos);
    std::string header = messages[0].substr(0, end + 2);
    // Only fields with bytes beyond ASCII need encoded words, so To stays as given. In the Cc name
    // the comma becomes "=2C" and the blank "_", and the quotes go. Position 0 means that these
    // lines open the header.
    EXPECT_EQ(header.find("Subject: =?UTF-8?B?R3LDvMOfZQ==?=\r\nTo: ann@example.org\r\n"
                          "Cc: =?UTF-8?Q?Berg=2C_=C3=85sa?= <asa@example.org>,<bob@example.org>\r\n"),
              0u)
        << header;
    EXPECT_NE(header.find("\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
                          "Content-Transfer-Encoding: quoted-printable\r\n"),
              std::string::npos)
        << header;
    // The 4 skips the blank line's CRLF pair. Decoding gives back the CRLF form of the input, dots
    // at line starts and the long line included.
    EXPECT_EQ(DecodeQuotedPrintable(messages[0].substr(end + 4)), CrLf(body + longLine));

    // The same bytes in a message that names its own encoding pass as they came.
    const std::string own = "Subject: Gr\xc3\xbc\xc3\x9f" "e\nMIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n"
                            "Content-Transfer-Encoding: 8bit\nDate: Mon, 05 Jul 1999 14:03:22 +0100\n"
                            "Message-ID: <own@example.org>\nFrom: me@example.org\n\n";
    ASSERT_EQ(RunSendmail({"ann@example.org"}, own + body).status, 0);
    ASSERT_EQ(sink.Messages().size(), 2u);
    // Both sides are over 3 MB; EXPECT_TRUE reports a mismatch without printing them.
    EXPECT_TRUE(sink.Messages()[1] == CrLf(own + body));
}

TEST_F(Sendmail, EmptyBodiesAndBodiesThatCannotBeSent)
{
    // Holds the fields that would otherwise be generated, so delivered messages can be compared
    // byte for byte. It has no blank line at its end, which the first case relies on.
    const std::string given = "Date: Mon, 05 Jul 1999 14:03:22 +0100\nMessage-ID: <own@example.org>\nFrom: me@example.org\n";
    struct Case {
        const char* name;
        std::string input;
        int status;
        std::string delivered;  // empty: nothing
    };
    // Input that stops within the header still gets the blank line that ends one. Strings with a
    // NUL are built with an explicit length, as the constructor would otherwise stop at the NUL.
    // In the last case it comes after 3000000 other bytes, and still no part of the message may
    // count as delivered.
    const Case cases[] = {
        {"no body", given, 0, CrLf(given + "\n")},
        {"empty body", given + "\n", 0, CrLf(given + "\n")},
        {"MIME, no body", given + "MIME-Version: 1.0\n", 0, CrLf(given + "MIME-Version: 1.0\n\n")},
        {"NUL in a body held back", given + "\nab\n" + std::string("c\0d\n", 4), 65, ""},
        {"NUL in a streamed body", given + "MIME-Version: 1.0\n\n" + std::string(3000000, 'a') + std::string("\0\n", 2),
         65, ""},
    };
    std::size_t delivered = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = RunSendmail({"ann@example.org"}, c.input);
        EXPECT_EQ(r.status, c.status) << r.err;
        auto messages = sink.Messages();
        // An empty string can stand for a refusal because even the shortest delivered message has
        // its header.
        if (c.delivered.empty()) {
            EXPECT_NE(r.err.find("NUL"), std::string::npos) << r.err;
            EXPECT_EQ(messages.size(), delivered);
        } else {
            ASSERT_EQ(messages.size(), ++delivered);
            EXPECT_EQ(messages.back(), c.delivered);
        }
    }

    // A body held back beyond what memory keeps needs its scratch file.
    setenv("TMPDIR", (testenv::TempDir() + "/no-such-folder").c_str(), 1);
    // 2 MiB without a MIME-Version line, so the body is held back, and the temporary folder named
    // in TMPDIR does not exist. The variable is removed right after the run, before any check.
    auto r = RunSendmail({"ann@example.org"}, given + "\n" + std::string(2 * 1024 * 1024, 'a') + "\n");
    unsetenv("TMPDIR");
    EXPECT_EQ(r.status, 75);
    EXPECT_EQ(r.err, "wendlow-sendmail: Cannot keep the message until it is sent: No such file or directory.\n");
    EXPECT_EQ(sink.Messages().size(), delivered);
}

// The message a mailer hands over (recorded on its way) and the one delivered.
TEST_F(Sendmail, GitSendEmailSeriesArrivesAsGitWroteIt)
{
    const std::string repo = testenv::TempDir() + "/repo";
    const std::string piped = testenv::TempDir() + "/piped.txt";
    // BIN comes first in PATH, so the bare name wendlow-sendmail in git's command finds the
    // program under test. Names and addresses are set here so that the commits do not depend on
    // the user's git settings.
    const std::vector<std::string> env = {"GIT_AUTHOR_NAME=Ann Example", "GIT_AUTHOR_EMAIL=ann@example.org",
                                          "GIT_COMMITTER_NAME=Ann Example", "GIT_COMMITTER_EMAIL=ann@example.org",
                                          "GIT_CONFIG_NOSYSTEM=1", "PATH=" + BIN + ":/usr/bin:/bin"};
    // With -C in front of each command, relative names such as notes.txt and patches are taken
    // from the repository. The check is an EXPECT because an ASSERT returns without a value, which
    // a lambda that returns a result does not allow.
    auto git = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"git", "-C", repo});
        auto r = RunProgram(args, -1, env);
        EXPECT_EQ(r.status, 0) << r.err;
        return r;
    };
    std::filesystem::create_directories(repo);
    git({"init", "-q"});
    // An empty first commit, so that the two commits mailed by -2 both have a parent and this one
    // stays out of the series.
    git({"commit", "-q", "--allow-empty", "-m", "Start"});
    testenv::WriteFile(repo + "/notes.txt", "first\n.\n");
    git({"add", "notes.txt"});
    git({"commit", "-q", "-m", "Add the notes"});
    testenv::WriteFile(repo + "/notes.txt", "first\n.\nsecond, by \xc3\x85sa\n");
    git({"commit", "-q", "-am", "Extend the notes"});
    git({"format-patch", "-q", "-2", "-o", "patches"});
    // git adds the recipients at the end of the command, so they reach the last program of the
    // pipe and not tee. tee -a puts both messages into one file in the order sent. Without
    // --suppress-cc=all git could add the author to the recipients.
    git({"-c", "sendemail.sendmailCmd=tee -a '" + piped + "' | wendlow-sendmail", "send-email", "--confirm=never",
         "--quiet", "--from=Ann Example <ann@example.org>", "--to=list@example.org", "--cc=rev@example.org",
         "--suppress-cc=all", "patches"});

    auto messages = sink.Messages();
    ASSERT_EQ(messages.size(), 2u);
    // The file has no mark between the two messages, so they are compared joined together.
    EXPECT_EQ(messages[0] + messages[1], CrLf(testenv::ReadFile(piped)));
    EXPECT_NE(messages[1].find("\r\n+second, by \xc3\x85sa\r\n"), std::string::npos);
    for (int n : {1, 2})
        EXPECT_NE(sink.Envelope(n).find(EnvelopeTo("\"list@example.org\", \"rev@example.org\"")), std::string::npos)
            << sink.Envelope(n);
}

TEST_F(Sendmail, SNailWithWendlowSendmailAsItsMta)
{
    const std::string record = testenv::TempDir() + "/sent.mbox";
    int in = open((testenv::TempDir() + "/snail-body.txt").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(in, 0);
    const std::string body = "Hello Ann,\n.one dot\n.\nbye\n";
    ASSERT_EQ(write(in, body.data(), body.size()), static_cast<ssize_t>(body.size()));
    // The child shares this descriptor's position. Without going back to the start it would begin
    // after the text just written and read an empty body.
    lseek(in, 0, SEEK_SET);
    // -:/ reads no rc files; SOURCE_DATE_EPOCH makes its id and date reproducible.
    auto r = RunProgram({"s-nail", "-:/", "-S", "mta=" + BIN + "/wendlow-sendmail", "-S", "record=" + record, "-S",
                         "sendwait", "-S", "from=Me <me@example.org>", "-s", "Weekly report", "-c", "cc@example.org",
                         "-b", "bcc@example.org", "ann@example.org"},
                        in, {"SOURCE_DATE_EPOCH=1700000000"});
    close(in);
    // With sendwait s-nail waits for its mail program and reports its result, so this status
    // covers the delivery and the sink can be read at once.
    ASSERT_EQ(r.status, 0) << r.err;
    auto messages = sink.Messages();
    ASSERT_EQ(messages.size(), 1u);
    // The copy s-nail keeps has its mbox separator and the Bcc line, which the wire has not.
    std::string kept = testenv::ReadFile(record);
    kept = std::regex_replace(kept, std::regex("^From [^\n]*\n"), "");
    // The match takes in the line break before Bcc as well, so one is put back; otherwise the
    // lines on either side would run together.
    kept = std::regex_replace(kept, std::regex("\nBcc: bcc@example.org\n"), "\n");
    kept = std::regex_replace(kept, std::regex("\n\n$"), "\n");  // the mbox's empty line after the message
    EXPECT_EQ(messages[0], CrLf(kept));
    EXPECT_NE(messages[0].find("\r\n\r\nHello Ann,\r\n.one dot\r\n.\r\nbye\r\n"), std::string::npos) << messages[0];
    // The blind copy is missing from the delivered text, but its recipient must still be in the
    // envelope.
    EXPECT_NE(sink.Envelope(1).find(EnvelopeTo("\"ann@example.org\", \"cc@example.org\", \"bcc@example.org\"")),
              std::string::npos)
        << sink.Envelope(1);
}

}  // namespace
