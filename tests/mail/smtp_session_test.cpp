// The session against a scripted server: every failure text, replies in pieces,
// silence, closes, refusals, and the forms of the Post Server's address. Then a body
// read while it goes out: a source that fails on the way must leave nothing
// delivered, at aiosmtpd and at Postfix's smtp-sink alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "mail/smtp_session.h"
#include "tests/support/body_pieces.h"
#include "platform/wait.h"
#include "tests/support/fake_smtp_server.h"
#include "tests/support/outside_program.h"
#include "tests/support/process.h"
#include "tests/support/spawn.h"
#include "tests/support/test_env.h"

namespace {

using Answer = FakeSmtpServer::Answer;

// Gives all waits of a session the same length in milliseconds.
SmtpTimeouts Uniform(int ms)
{
    SmtpTimeouts t;
    t.connect = t.greeting = t.helo = t.mail = t.rcpt = t.data = t.endOfData = t.quit = t.send = ms;
    return t;
}

std::string HostName()
{
    // The array starts as zeros and gethostname gets one byte less than its size, so the name is
    // terminated even when it had to be cut.
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

std::string Local(const FakeSmtpServer& server) { return "127.0.0.1:" + std::to_string(server.Port()); }

// A complete message that passes all checks; the tests then spoil or replace one part of it.
void Fill(Submission& mail)
{
    mail.SetReturnPath("me@example.org");
    mail.subject = "Weekly report";
    mail.body = TextBody("Hello\r\n");
    mail.AddRecipient(RecipientKind::TO, "ann@example.org", "Ann Example");
}

struct Outcome {
    std::string stage;  // the call that returned FALSE; empty when all passed
    std::string text;
    int failure = SMTP_FAILURE_NONE;
};

// Connect, SendMail, Disconnect, stopping at the first FALSE, as both senders do.
Outcome Drive(CSmtpSession& session, const Submission& mail)
{
    // After a failed step no later call is made, not even Disconnect. Where a case lists QUIT
    // after a refused MAIL or RCPT, it is therefore the session itself that sent it.
    if (!session.Connect())
        return {"Connect", session.GetLastErrorText(), session.GetLastFailure()};
    if (!session.SendMail(mail))
        return {"SendMail", session.GetLastErrorText(), session.GetLastFailure()};
    if (!session.Disconnect())
        return {"Disconnect", session.GetLastErrorText(), session.GetLastFailure()};
    // The text is returned on success as well, where the session reports "OK".
    return {"", session.GetLastErrorText(), session.GetLastFailure()};
}

// The first word of each command, joined by blanks: "HELO MAIL RCPT DATA QUIT".
std::string Verbs(const FakeSmtpServer& server)
{
    std::string out;
    for (const auto& c : server.Commands())
        out += (out.empty() ? "" : " ") + c.substr(0, 4);
    return out;
}

class SmtpSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The wait pump and the time-outs are shared by the whole process, not held by a session,
        // so they are set before each test and put back in TearDown.
        platform::SetWaitPump(&FakeSmtpServer::Pump);
        // Ten seconds are long enough that a slow machine does not run into a time-out where a
        // test expects none.
        CSmtpSession::SetTimeoutsForTesting(Uniform(10000));
    }
    void TearDown() override
    {
        platform::SetWaitPump(nullptr);
        CSmtpSession::SetTimeoutsForTesting(SmtpTimeouts{});
    }
};

TEST_F(SmtpSession, DeliversTheMessageInTheExchangeOrder)
{
    FakeSmtpServer server;
    ASSERT_TRUE(server.Listening());
    server.Start();
    Submission mail;
    Fill(mail);
    mail.body = TextBody("Hello\r\n.hidden\r\n.\r\nBye");
    Outcome result;
    // Copied out inside the scope, since the session and its form are gone when the data is
    // compared.
    std::string header;
    {
        // The scope ends the session, and with it the connection, before the server is joined.
        // What the server recorded is read after Join, when its side of the exchange is over.
        CSmtpSession session(Local(server), 25);
        result = Drive(session, mail);
        header = session.GetMessageForm().header;
    }
    server.Join();
    EXPECT_EQ(result.stage, "");
    EXPECT_EQ(result.text, "OK");
    std::vector<std::string> expected = {"HELO " + HostName(), "MAIL From:<me@example.org>",
                                         "RCPT TO:<ann@example.org>", "DATA", "QUIT"};
    EXPECT_EQ(server.Commands(), expected);
    // The header goes out as composed. In the body ".hidden" and "." each get a second dot, "Bye"
    // gets the line end it lacked, and the end mark follows.
    EXPECT_EQ(server.Data(), header + "Hello\r\n..hidden\r\n..\r\nBye\r\n\r\n.\r\n");
}

// One changed answer in an otherwise normal exchange. step names the point where it is given: a
// command, "greeting", or "END" for the reply to the message data.
struct Case {
    const char* name;
    const char* step;
    Answer answer;
    const char* stage;  // where the drive stops ("" when it succeeds)
    const char* text;
    int failure;
    const char* verbs;  // the commands the server received
    bool quick = false; // waits end after a short time-out
};

TEST_F(SmtpSession, EachStepJudgesItsWholeReply)
{
    // Each line has the "-" of a continuation, so the reply never comes to its last line. The loop
    // stops as soon as the text is longer than SMTP_MAX_REPLY.
    const std::string big = [] {
        std::string s;
        while (s.size() <= SMTP_MAX_REPLY)
            s += "250-" + std::string(76, 'x') + "\r\n";
        return s;
    }();
    // The literal is split after \x01 because the hex escape would otherwise take in the "b".
    const std::string unruly = "550-a\x01" "b\tc\x1b[0m\r\n550 " + std::string(600, 'x') + "\r\n";
    // The control byte and the escape character are gone while the tab and the harmless-looking
    // "[0m" remain, and CR LF is shown as a single line feed. The 500 bytes are counted on the
    // server's text alone, after the session's own first line.
    const std::string unrulyShown =
        "550:SMTP Server Error\n" + ("550-ab\tc[0m\n550 " + std::string(600, 'x')).substr(0, 500) + "...";
    // A reply that ends where the session's first read of it ends.
    const std::string longFirst = "250 " + std::string(1018, 'x') + "\r\n";
    // longFirst has 4 + 1018 + 2 = 1024 bytes. The code is shown as 0 although the reply says 250,
    // since a failure of the protocol gives no valid code, and the second reply is not shown at
    // all. Like unrulyShown it is a named variable because the cases keep just a pointer into it.
    const std::string longFirstShown = "0:SMTP Server Error\n" + longFirst.substr(0, 500) + "...";
    // The number before the colon is the server's code when it refused in good form, and 0 for
    // replies that break the protocol or for a close. The greeting's text has no number. QUIT is
    // still sent after a refusal or a malformed reply to MAIL, RCPT, DATA or the message, but not
    // after a surplus reply, a close or a time-out, when the two sides are no longer in step. A
    // failed Connect sends no QUIT.
    const Case cases[] = {
        // Refusals: each failure text.
        {"greeting refused", "greeting", FakeSmtpServer::Reply("421 4.3.2 Service not available\r\n"), "Connect",
         "Server didn't Respond.\n421 4.3.2 Service not available", SMTP_FAILURE_REPLY, ""},
        {"HELO refused", "HELO", FakeSmtpServer::Reply("501 5.5.4 Syntax error\r\n"), "Connect", "501:SMTP Server Error\n501 5.5.4 Syntax error",
         SMTP_FAILURE_REPLY, "HELO"},
        {"MAIL refused", "MAIL", FakeSmtpServer::Reply("553 5.7.1 Sender rejected\r\n"), "SendMail",
         "553:SMTP Server Error\n553 5.7.1 Sender rejected", SMTP_FAILURE_REPLY, "HELO MAIL QUIT"},
        {"RCPT refused stops before DATA", "RCPT", FakeSmtpServer::Reply("550 5.1.1 No such user\r\n"), "SendMail",
         "550:SMTP Server Error\n550 5.1.1 No such user", SMTP_FAILURE_REPLY, "HELO MAIL RCPT QUIT"},
        {"DATA refused", "DATA", FakeSmtpServer::Reply("554 5.5.1 No valid recipients\r\n"), "SendMail",
         "554:SMTP Server is Not Ready for Data\n554 5.5.1 No valid recipients", SMTP_FAILURE_REPLY, "HELO MAIL RCPT DATA QUIT"},
        {"message refused for now", "END", FakeSmtpServer::Reply("452 4.3.1 Insufficient storage\r\n"), "SendMail",
         "452:SMTP Server Error\n452 4.3.1 Insufficient storage", SMTP_FAILURE_REPLY, "HELO MAIL RCPT DATA QUIT"},
        {"QUIT answered wrongly", "QUIT", FakeSmtpServer::Reply("500 5.5.2 What?\r\n"), "Disconnect",
         "500:SMTP Server Didn't Terminate Previous Session\n500 5.5.2 What?", SMTP_FAILURE_REPLY, "HELO MAIL RCPT DATA QUIT"},
        {"multi-line refusal", "MAIL", FakeSmtpServer::Reply("550-5.7.1 no\r\n550 5.7.1 not from you\r\n"),
         "SendMail", "550:SMTP Server Error\n550-5.7.1 no\n550 5.7.1 not from you", SMTP_FAILURE_REPLY, "HELO MAIL QUIT"},
        // Not SMTP (RFC 5321 section 4.2): three digits, then a blank, "-" or the line
        // end, and one code on every line of a reply.
        {"a line that is no reply", "MAIL", FakeSmtpServer::Reply("hello there\r\n"), "SendMail",
         "0:SMTP Server Error\nhello there", SMTP_FAILURE_PROTOCOL, "HELO MAIL QUIT"},
        {"greeting code run into a fourth digit", "greeting", FakeSmtpServer::Reply("2200 fake.example\r\n"), "Connect",
         "Server didn't Respond.\n2200 fake.example", SMTP_FAILURE_PROTOCOL, ""},
        {"four digits after the message", "END", FakeSmtpServer::Reply("2509 queued\r\n"), "SendMail",
         "0:SMTP Server Error\n2509 queued", SMTP_FAILURE_PROTOCOL, "HELO MAIL RCPT DATA QUIT"},
        {"letter after the code", "END", FakeSmtpServer::Reply("250x\r\n"), "SendMail", "0:SMTP Server Error\n250x",
         SMTP_FAILURE_PROTOCOL, "HELO MAIL RCPT DATA QUIT"},
        {"refusal then acceptance to RCPT", "RCPT", FakeSmtpServer::Reply("550-no such user\r\n250 fine\r\n"),
         "SendMail", "0:SMTP Server Error\n550-no such user\n250 fine", SMTP_FAILURE_PROTOCOL, "HELO MAIL RCPT QUIT"},
        {"acceptance then refusal", "MAIL", FakeSmtpServer::Reply("250-fine\r\n550 5.7.1 but no\r\n"), "SendMail",
         "0:SMTP Server Error\n250-fine\n550 5.7.1 but no", SMTP_FAILURE_PROTOCOL, "HELO MAIL QUIT"},
        {"mixed codes after the message, in pieces", "END", FakeSmtpServer::Pieces({"450-busy\r\n", "250 fine\r\n"}),
         "SendMail", "0:SMTP Server Error\n450-busy\n250 fine", SMTP_FAILURE_PROTOCOL, "HELO MAIL RCPT DATA QUIT"},
        // A second reply nobody asked for: the exchange is out of step, and an answer
        // meant for a command before would be taken for the next one's.
        {"a reply before its command, in the same segment", "DATA",
         FakeSmtpServer::Reply("354 go ahead\r\n250 queued\r\n"), "SendMail",
         "0:SMTP Server is Not Ready for Data\n354 go ahead", SMTP_FAILURE_PROTOCOL, "HELO MAIL RCPT DATA"},
        {"a greeting followed by a reply", "greeting", FakeSmtpServer::Reply("220 fake.example\r\n250 ok\r\n"),
         "Connect", "Server didn't Respond.\n220 fake.example", SMTP_FAILURE_PROTOCOL, ""},
        {"a second reply beyond the first read", "RCPT", FakeSmtpServer::Reply(longFirst + "354 go ahead\r\n"),
         "SendMail", longFirstShown.c_str(), SMTP_FAILURE_PROTOCOL, "HELO MAIL RCPT"},
        {"continued by a line that is no reply", "MAIL", FakeSmtpServer::Reply("250-one\r\nhello\r\n"), "SendMail",
         "0:SMTP Server Error\n250-one\nhello", SMTP_FAILURE_PROTOCOL, "HELO MAIL QUIT"},
        // The server's reply as shown: control characters but tabs gone, cut near 500 bytes.
        {"long reply with control characters", "MAIL", FakeSmtpServer::Reply(unruly), "SendMail", unrulyShown.c_str(),
         SMTP_FAILURE_REPLY, "HELO MAIL QUIT"},
        // Replies that pass however they are cut.
        {"HELO reply cut after its first digit", "HELO", FakeSmtpServer::Pieces({"2", "50 fake.example\r\n"}), "", "OK",
         SMTP_FAILURE_NONE, "HELO MAIL RCPT DATA QUIT"},
        {"multi-line greeting in two segments", "greeting",
         FakeSmtpServer::Pieces({"220-fake.example ESMTP\r\n", "220 welcome\r\n"}), "", "OK", SMTP_FAILURE_NONE,
         "HELO MAIL RCPT DATA QUIT"},
        {"DATA reply in three pieces", "DATA", FakeSmtpServer::Pieces({"35", "4 go ahead", "\r\n"}), "", "OK",
         SMTP_FAILURE_NONE, "HELO MAIL RCPT DATA QUIT"},
        {"reply cut between CR and LF", "END", FakeSmtpServer::Pieces({"250 queued\r", "\n"}), "", "OK",
         SMTP_FAILURE_NONE, "HELO MAIL RCPT DATA QUIT"},
        {"multi-line reply at once", "MAIL", FakeSmtpServer::Reply("250-one\r\n250-two\r\n250 three\r\n"), "", "OK",
         SMTP_FAILURE_NONE, "HELO MAIL RCPT DATA QUIT"},
        {"empty continuation lines", "MAIL", FakeSmtpServer::Reply("250-\r\n250-\r\n250\r\n"), "", "OK",
         SMTP_FAILURE_NONE, "HELO MAIL RCPT DATA QUIT"},
        {"bare code", "MAIL", FakeSmtpServer::Reply("250\r\n"), "", "OK", SMTP_FAILURE_NONE, "HELO MAIL RCPT DATA QUIT"},
        {"recipient to be forwarded", "RCPT", FakeSmtpServer::Reply("251 2.1.5 Will forward\r\n"), "", "OK",
         SMTP_FAILURE_NONE, "HELO MAIL RCPT DATA QUIT"},
        // A close instead of each reply: the session is left idle, without QUIT.
        {"close at the greeting", "greeting", FakeSmtpServer::CloseInstead(), "Connect", "Server didn't Respond.",
         SMTP_FAILURE_CLOSED, ""},
        {"close at HELO", "HELO", FakeSmtpServer::CloseInstead(), "Connect", "0:SMTP Server Error", SMTP_FAILURE_CLOSED,
         "HELO"},
        {"close at MAIL", "MAIL", FakeSmtpServer::CloseInstead(), "SendMail", "0:SMTP Server Error", SMTP_FAILURE_CLOSED,
         "HELO MAIL"},
        {"close at RCPT", "RCPT", FakeSmtpServer::CloseInstead(), "SendMail", "0:SMTP Server Error", SMTP_FAILURE_CLOSED,
         "HELO MAIL RCPT"},
        {"close at DATA", "DATA", FakeSmtpServer::CloseInstead(), "SendMail", "0:SMTP Server is Not Ready for Data",
         SMTP_FAILURE_CLOSED, "HELO MAIL RCPT DATA"},
        {"close at the end of data", "END", FakeSmtpServer::CloseInstead(), "SendMail", "0:SMTP Server Error",
         SMTP_FAILURE_CLOSED, "HELO MAIL RCPT DATA"},
        {"close instead of answering QUIT", "QUIT", FakeSmtpServer::CloseInstead(), "Disconnect",
         "0:SMTP Server Didn't Terminate Previous Session", SMTP_FAILURE_CLOSED, "HELO MAIL RCPT DATA QUIT"},
        // Silence, ended by the (shortened) time-out.
        {"silent greeting", "greeting", FakeSmtpServer::Silence(), "Connect", "Server didn't Respond.",
         SMTP_FAILURE_TIMEOUT, "", true},
        {"silence after MAIL", "MAIL", FakeSmtpServer::Silence(), "SendMail", "Socket Error", SMTP_FAILURE_TIMEOUT,
         "HELO MAIL", true},
        {"silence after the end of data", "END", FakeSmtpServer::Silence(), "SendMail", "Socket Error",
         SMTP_FAILURE_TIMEOUT, "HELO MAIL RCPT DATA", true},
        {"silence after QUIT", "QUIT", FakeSmtpServer::Silence(), "Disconnect", "Socket Error", SMTP_FAILURE_TIMEOUT,
         "HELO MAIL RCPT DATA QUIT", true},
        // A reply that never ends is cut off at the bound.
        {"endless reply", "MAIL", Answer{{big}, Answer::Silent}, "SendMail", "Socket Error", SMTP_FAILURE_PROTOCOL,
         "HELO MAIL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for each case, as a quick one would otherwise leave its 300 ms to the next. It has
        // to happen before the session connects.
        CSmtpSession::SetTimeoutsForTesting(Uniform(c.quick ? 300 : 10000));
        FakeSmtpServer server;
        ASSERT_TRUE(server.Listening());
        // The script must be complete before Start, when the server begins to use it.
        server.Set(c.step, c.answer);
        server.Start();
        Submission mail;
        Fill(mail);
        // The count runs on through the whole process, so the difference is what matters.
        unsigned long pumpsBefore = FakeSmtpServer::PumpCount();
        Outcome result;
        {
            // The session is destroyed before Join; in the cases that fail in SendMail this is the
            // end of the client's side, as Drive has not called Disconnect.
            CSmtpSession session(Local(server), 25);
            result = Drive(session, mail);
        }
        server.Join();
        EXPECT_EQ(result.stage, c.stage);
        EXPECT_EQ(result.text, c.text);
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_EQ(Verbs(server), c.verbs);
        if (c.quick) {  // windows repaint while the session waits
            EXPECT_GT(FakeSmtpServer::PumpCount(), pumpsBefore);
        }
    }
}

// A line break in one of these values would begin a header field or a command of its own. The
// check refuses the message as a whole before MAIL, so nothing of it reaches the server.
TEST_F(SmtpSession, LineBreaksInHeaderFieldsAreRefusedBeforeAnyCommand)
{
    struct Field {
        const char* name;
        // A plain function pointer is enough, as the lambdas below capture nothing. The NUL case
        // gives the length 8 itself ("Hi", the NUL, "there"); without it the string would end at
        // "Hi".
        void (*spoil)(Submission&);
    };
    const Field fields[] = {
        {"sender", [](Submission& m) { m.returnPath = m.fromAddress = "me@example.org>\r\nRCPT TO: <x@example.org"; }},
        {"address", [](Submission& m) { m.recipients[0].address = "ann@example.org\n"; }},
        {"name", [](Submission& m) { m.recipients[0].name = "Ann\rBcc: x@example.org"; }},
        {"subject", [](Submission& m) { m.subject = "Hi\r\nBcc: x@example.org"; }},
        {"NUL in subject", [](Submission& m) { m.subject = std::string("Hi\0there", 8); }},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        FakeSmtpServer server;
        server.Start();
        Submission mail;
        Fill(mail);
        f.spoil(mail);
        Outcome result;
        {
            CSmtpSession session(Local(server), 25);
            result = Drive(session, mail);
            // The refusal comes before a header is composed, so no half-made one is left in the
            // form.
            EXPECT_TRUE(session.GetMessageForm().header.empty());
        }
        server.Join();
        EXPECT_EQ(result.stage, "SendMail");
        EXPECT_EQ(result.text, "Line breaks and NUL characters are not allowed in addresses, names or the subject.");
        // Drive connects first, which explains the HELO; MAIL was never sent.
        EXPECT_EQ(Verbs(server), "HELO QUIT");
    }
}

TEST_F(SmtpSession, AServerThatStopsReadingEndsTheSendAtTheFirstTimeOut)
{
    // Far more than the socket buffers hold, in many pieces: each piece must not get
    // a wait of its own once one has run out.
    SmtpTimeouts t = Uniform(10000);
    // Just the wait for sending is short, so a time-out here can't come from one of the waits for
    // a reply.
    t.send = 300;
    CSmtpSession::SetTimeoutsForTesting(t);
    FakeSmtpServer server;
    ASSERT_TRUE(server.Listening());
    // The server accepts DATA and then takes nothing more, so the buffers on both sides fill and
    // the session's sends stop making progress.
    server.Set("DATA", FakeSmtpServer::ThenStopReading("354 go ahead\r\n"));
    server.Start();
    Submission mail;
    Fill(mail);
    std::string body(32 * 1024 * 1024, 'x');
    // Puts a CR LF after each 76 characters, 78 bytes a line. Short ASCII lines keep the body in
    // the plain form; one line of 32 MiB would be sent as quoted-printable.
    for (std::size_t i = 76; i < body.size(); i += 78)
        body.replace(i, 2, "\r\n");
    mail.body = TextBody(std::move(body));
    CSmtpSession session(Local(server), 25);
    ASSERT_TRUE(session.Connect());
    // The clock starts after Connect, so the measured time is that of SendMail alone.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(session.SendMail(mail));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(session.GetLastErrorText(), "Socket Error");
    EXPECT_EQ(session.GetLastFailure(), SMTP_FAILURE_TIMEOUT);
    // One time-out and the rest of the work, not one per piece (over 25 s).
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_TRUE(session.Disconnect());  // nothing more is exchanged
    // The server is still held after its 354, so it must be released before Join can return.
    server.Release();
    server.Join();
    // There is no QUIT: in the middle of the message data it would be read as a line of the body.
    EXPECT_EQ(Verbs(server), "HELO MAIL RCPT DATA");
}

// "<", ">", controls and blanks would end the path in MAIL or RCPT early and turn the
// rest into ESMTP parameters.
TEST_F(SmtpSession, AddressesThatWouldLeaveTheirBracketsAreRefusedBeforeAnyCommand)
{
    const std::string recipient = "The recipient's address may not hold \"<\", \">\", control characters or blanks "
                                  "(except in a quoted local part).";
    const std::string sender = "The return address may not hold \"<\", \">\", control characters or blanks "
                               "(except in a quoted local part).";
    struct Case {
        bool isSender;
        std::string address;
        bool refused;
    };
    // A blank is allowed between the quotes of a local part and nowhere else, while angle brackets
    // are refused even there. In "ann\" x"@example.org the backslash makes the second quote part
    // of the name, so the blank after it is still inside and the address passes.
    const Case cases[] = {
        {false, "ann@example.org> NOTIFY=SUCCESS", true},
        {true, "me@example.org> SIZE=1", true},
        {false, "<ann@example.org>", true},
        {false, "ann@example.org>", true},
        {true, "me<@example.org", true},
        {false, "ann @example.org", true},
        {false, " ann@example.org", true},
        {true, "me@example.org ", true},
        {false, "ann@example.org\t", true},
        {false, "ann\x1b[2J@example.org", true},
        {true, "me\x7f@example.org", true},
        {false, "\"ann example@example.org", true},     // the quote never ends
        {false, "\"ann\" x@example.org", true},        // the blank follows the quoted part
        {false, "\"ann x\"@example .org", true},       // in the domain
        {false, "\"ann <x>\"@example.org", true},      // brackets even when quoted
        {false, "\"ann example\"@example.org", false},
        {false, "\"ann\\\" x\"@example.org", false},  // an escaped quote does not end it
        {true, "\"me too\"@example.org", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.isSender ? "return address " : "address ") + c.address);
        FakeSmtpServer server;
        server.Start();
        Submission mail;
        Fill(mail);
        (c.isSender ? mail.returnPath : mail.recipients[0].address) = c.address;
        Outcome result;
        {
            CSmtpSession session(Local(server), 25);
            result = Drive(session, mail);
        }
        server.Join();
        // The text depends on which of the two addresses was spoiled, so a check that looked at
        // the wrong one would show here.
        if (c.refused) {
            EXPECT_EQ(result.stage, "SendMail");
            EXPECT_EQ(result.failure, SMTP_FAILURE_MESSAGE);
            EXPECT_EQ(result.text, c.isSender ? sender : recipient);
            EXPECT_EQ(Verbs(server), "HELO QUIT");
        } else {
            EXPECT_EQ(result.stage, "");
            // Stops the test before the indexing below would run past the end when commands are
            // missing.
            ASSERT_EQ(server.Commands().size(), 5u);
            // Command 0 is HELO, 1 is MAIL and 2 is RCPT. The address must appear between the
            // brackets unchanged, quotes and backslashes included.
            EXPECT_EQ(server.Commands()[c.isSender ? 1 : 2],
                      (c.isSender ? "MAIL From:<" : "RCPT TO:<") + c.address + ">");
        }
    }
}

// One session goes through the calls in the wrong order, and the command list at the end proves
// that none of them added a command: one HELO and one QUIT for two calls of Connect and four of
// Disconnect and SendMail that had nothing to do.
TEST_F(SmtpSession, CallsOutOfTurnSendNothing)
{
    FakeSmtpServer server;
    server.Start();
    CSmtpSession session(Local(server), 25);
    Submission mail;
    Fill(mail);
    EXPECT_FALSE(session.SendMail(mail));
    EXPECT_EQ(session.GetLastErrorText(), "Must be connected");
    // Disconnecting an idle session succeeds without any exchange.
    EXPECT_TRUE(session.Disconnect());

    ASSERT_TRUE(session.Connect());
    EXPECT_TRUE(session.Connect());  // already connected: nothing new
    Submission empty;
    // The refusal is made before MAIL and leaves the connection open, so the Disconnect that
    // follows still sends a QUIT.
    EXPECT_FALSE(session.SendMail(empty));
    EXPECT_EQ(session.GetLastErrorText(), "No Recipients");
    EXPECT_TRUE(session.Disconnect());
    EXPECT_TRUE(session.Disconnect());
    server.Join();
    EXPECT_EQ(Verbs(server), "HELO QUIT");
}

TEST_F(SmtpSession, PostServerMayNameAPortAndBeIPv6)
{
    // A short-lived server tells whether this machine can listen on IPv6; where it can't, the IPv6
    // forms are skipped.
    const bool haveIPv6 = FakeSmtpServer(true).Listening();
    struct Form {
        const char* text;   // PORT stands for the server's port
        bool ipv6;          // where the server listens
        bool portFromCtor;  // the text names no port: the constructor's is used
        bool connects;
    };
    const Form forms[] = {
        {"127.0.0.1:PORT", false, false, true},
        {"[127.0.0.1]:PORT", false, false, true},
        {" localhost:PORT ", false, false, true},
        {"127.0.0.1", false, true, true},
        {"[::1]:PORT", true, false, true},
        {"::1", true, true, true},
        {"127.0.0.1:", false, false, false},
        {"127.0.0.1:0", false, false, false},
        {"127.0.0.1:99999", false, false, false},
        {"127.0.0.1:PORTx", false, false, false},
        {"[127.0.0.1:PORT", false, false, false},
        {"", false, true, false},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(std::string("\"") + f.text + "\"");
        if (f.ipv6 && !haveIPv6)
            continue;
        FakeSmtpServer server(f.ipv6);
        ASSERT_TRUE(server.Listening());
        std::string text = f.text;
        if (std::size_t at = text.find("PORT"); at != std::string::npos)
            text.replace(at, 4, std::to_string(server.Port()));
        // For a form that can't connect no client would come, so the server is neither started nor
        // joined.
        if (f.connects)
            server.Start();
        // Where the text names a port, the constructor gets 25, and the connection succeeds just
        // when the text's port takes precedence.
        CSmtpSession session(text, f.portFromCtor ? server.Port() : 25);
        EXPECT_EQ(session.Connect(), f.connects ? TRUE : FALSE);
        if (f.connects) {
            EXPECT_TRUE(session.Disconnect());
            server.Join();
            EXPECT_EQ(Verbs(server), "HELO QUIT");
        } else {
            // Text that can't be read as an address is reported with the same failure code as a
            // connection that did not come about.
            EXPECT_EQ(session.GetLastFailure(), SMTP_FAILURE_CONNECT);
            // The classic text, then the reason on a line of its own.
            EXPECT_EQ(session.GetLastErrorText().rfind(
                          "Unable to Connect to the Server. Check that you are Connected to the Internet, and that you "
                          "have Entered the Correct Settings in the Options Dialog.\n",
                          0),
                      0u)
                << session.GetLastErrorText();
        }
    }
}

// A socket bound to a port of the system's choosing on 127.0.0.1, its address in a;
// -1 when that fails.
int BoundLoopbackSocket(sockaddr_in& a)
{
    // The address is zeroed below, which leaves port 0: bind then picks a free port and
    // getsockname writes it back into a. The socket is bound but not yet listening, and the caller
    // has to close it.
    int l = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    a = sockaddr_in{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The checks run from left to right and stop at the first failure, so bind is not called with
    // a bad descriptor.
    if (l < 0 || ::bind(l, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
        ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        // The socket itself may be what failed, and then there is nothing to close.
        if (l >= 0)
            ::close(l);
        return -1;
    }
    return l;
}

TEST_F(SmtpSession, UnansweredConnectEndsAtTheTimeOut)
{
    // A listener whose queue is full drops further handshakes unanswered.
    sockaddr_in a{};
    socklen_t len = sizeof a;
    int l = BoundLoopbackSocket(a);
    ASSERT_GE(l, 0);
    // Nothing ever calls accept here, so connections stay in the queue once they are in it.
    ASSERT_EQ(::listen(l, 0), 0);
    std::vector<int> fillers;
    // These connections use up the queue. They are non-blocking because a connect that gets no
    // answer would otherwise hold up the test itself.
    for (int i = 0; i < 2; ++i) {
        int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(c, reinterpret_cast<sockaddr*>(&a), len);
        fillers.push_back(c);
    }
    CSmtpSession::SetTimeoutsForTesting(Uniform(300));
    CSmtpSession session("127.0.0.1:" + std::to_string(ntohs(a.sin_port)), 25);
    EXPECT_FALSE(session.Connect());
    // A server that does not answer is told apart from one that refuses, which gives another
    // failure code.
    EXPECT_EQ(session.GetLastFailure(), SMTP_FAILURE_TIMEOUT);
    for (int c : fillers)
        ::close(c);
    ::close(l);
    const std::string& text = session.GetLastErrorText();
    // The first line is the general advice; what follows the line feed is the reason, here with
    // the host, the port and the 300 ms set above.
    EXPECT_EQ(text.substr(text.find('\n') + 1),
              "Post Server 127.0.0.1, port " + std::to_string(ntohs(a.sin_port)) + ": no answer within 300 ms.");
}

TEST_F(SmtpSession, AFailedConnectionNamesTheServerThePortAndTheReason)
{
    // A port nobody listens on: one just closed.
    sockaddr_in a{};
    int l = BoundLoopbackSocket(a);
    ASSERT_GE(l, 0);
    // The number is taken down before the socket is closed. After that nobody listens on the port,
    // and connecting to it is refused at once.
    const std::string closed = std::to_string(ntohs(a.sin_port));
    ::close(l);
    struct Case {
        std::string server;
        std::string reason;
    };
    // For a server text that can't be read, the message quotes it whole instead of naming a host
    // and a port.
    const Case cases[] = {
        {"127.0.0.1:" + closed, "Post Server 127.0.0.1, port " + closed + ": the connection was refused."},
        {"[::1]:" + closed, "Post Server ::1, port " + closed + ": "},  // refused, or no IPv6 here
        {"127.0.0.1:99999", "The Post Server \"127.0.0.1:99999\" is not a host name or address with an optional port."},
        {"mail example.org", "The Post Server \"mail example.org\" is not a host name or address with an optional port."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        CSmtpSession session(c.server, 25);
        EXPECT_FALSE(session.Connect());
        const std::string& text = session.GetLastErrorText();
        // Without a line feed, find would return npos and npos + 1 is 0, so the whole text would
        // be compared as if it were the reason.
        ASSERT_NE(text.find('\n'), std::string::npos) << text;
        // rfind with position 0 asks whether the text begins with the reason, so the IPv6 case can
        // leave its ending open.
        EXPECT_EQ(text.substr(text.find('\n') + 1).rfind(c.reason, 0), 0u) << text;
    }
}

// Header, body and end mark go out in three sends; without TCP_NODELAY each waits
// for the server's delayed acknowledgement.
class NoDelayProbe : public CSmtpSession {
public:
    using CSmtpSession::CSmtpSession;
    // A derived class is used because the connection is not reachable through the session's public
    // methods.
    BOOL NoDelay() const { return m_wire.Socket().GetNoDelay(); }
};

TEST_F(SmtpSession, ConnectionsSendWithoutDelay)
{
    // Over IPv6 the connection needs a descriptor of its own, made after Create.
    auto server = std::make_unique<FakeSmtpServer>(true);
    std::string host = "[::1]:";
    // Without IPv6 the same check runs over IPv4 instead of being skipped.
    if (!server->Listening()) {
        server = std::make_unique<FakeSmtpServer>(false);
        host = "127.0.0.1:";
    }
    server->Start();
    NoDelayProbe session(host + std::to_string(server->Port()), 25);
    ASSERT_TRUE(session.Connect());
    // The option is read while the connection is open, from the very socket that sends the
    // message.
    EXPECT_TRUE(session.NoDelay());
    EXPECT_TRUE(session.Disconnect());
    server->Join();
}

}  // namespace

namespace {

// Postfix's SMTP test server, keeping each message it accepts in a file of its own.
class PostfixSink {
public:
    PostfixSink()
    {
        testenv::RequireProgram("/usr/sbin/smtp-sink");
        // It runs as nobody, who cannot reach into the test's own folder.
        char dir[] = "/tmp/wendlow-smtp-sink-XXXXXX";
        // mkdtemp writes the name it chose over the X's, so it needs an array it may change and
        // not a string literal.
        m_dir = mkdtemp(dir);
        // Gives the account nobody the right to create files in a folder that belongs to the
        // test's user.
        std::filesystem::permissions(m_dir, std::filesystem::perms::all);
        // This socket serves to find a free port: bound to port 0, it gets one from the system. It
        // is closed again before the sink starts, since the sink has to bind that port itself.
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
        // A refused connection means the program is not ready yet, so it is tried again every 5
        // ms. After ten seconds the constructor returns in any case, and the test's own sends then
        // show that no server is there.
        while (!Accepts() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~PostfixSink()
    {
        if (m_pid > 0) {  // kill(-1) would signal every process there is
            kill(m_pid, SIGTERM);
            // Waits until the process has gone, which also keeps it from staying a zombie; after
            // that it can't write into the folder that is removed next.
            waitpid(m_pid, nullptr, 0);
        }
        std::filesystem::remove_all(m_dir);
    }
    int Port() const { return m_port; }
    // The messages kept, as they were received.
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> out;
        // One file is one message. The directory gives them in no particular order, so the result
        // is good for counting but not for telling which came first.
        for (const auto& f : std::filesystem::directory_iterator(m_dir))
            out.push_back(testenv::ReadFile(f.path().string()));
        return out;
    }

private:
    bool Accepts() const
    {
        // A socket whose connect failed is not used again, so each try makes a new one. The
        // connection is closed without a command and thus leaves no message behind to upset the
        // count.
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
    // -1 means that no child was started; the destructor checks for it.
    pid_t m_pid = -1;
};

// A body of lines in pieces of a few hundred KiB that fails after nFailAfter bytes
// (as a file does that gained a NUL since it was checked); 0: a short whole body.
bool Send(int port, std::size_t nFailAfter, int& failure)
{
    CSmtpSession session("127.0.0.1:" + std::to_string(port), 25);
    Submission mail;
    mail.SetReturnPath("me@example.org");
    mail.AddRecipient(RecipientKind::TO, "ann@example.org", "Ann");
    mail.subject = "Report";
    mail.body = TextBody("A whole message.\n");
    // The source below counts this down by reference, so it has to live until SendMail has
    // returned, as it does here.
    std::size_t left = nFailAfter;
    if (nFailAfter > 0)
        mail.body = PiecesBody([&](std::string& piece) {
            // Tested at the start of a call, so all nFailAfter bytes have been handed over before
            // the failure. With 700000 the pieces are 300000, 300000 and 100000, and the fourth
            // call fails. The source never reports END.
            if (left == 0)
                return BodySource::Read::FAILED;
            std::size_t take = std::min(left, std::size_t{300000});
            // Lines of 39 characters and a line feed. i starts again at 0 with each piece, but
            // 300000 is a multiple of 40, so full pieces join without a broken line.
            for (std::size_t i = 0; i < take; ++i)
                piece += i % 40 == 39 ? '\n' : 'x';
            left -= take;
            return BodySource::Read::MORE;
        });
    // SendMail is skipped when there is no connection, and failure then holds the reason Connect
    // gave.
    bool sent = session.Connect() && session.SendMail(mail);
    // Read before Disconnect, which may set a result of its own.
    failure = session.GetLastFailure();
    // Its result does not count: after a body that failed on the way the session may have nothing
    // left to end.
    session.Disconnect();
    return sent;
}

}  // namespace

// Once DATA is accepted the one way not to deliver is to leave out the end mark and drop the
// connection; a server that saw the mark would keep the shortened text as a whole message.
TEST(BodyStream, ABodyFailingOnTheWayLeavesNothingDelivered)
{
    e2e::SmtpSink aiosmtpd;
    PostfixSink postfix;
    ASSERT_GT(aiosmtpd.Port(), 0);
    struct Server {
        const char* name;
        int port;
        // The two servers keep their messages differently, so each brings its own way of counting.
        // The lambdas refer to the server objects above, which outlive the loop.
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
        // Larger than three pieces by 12345 bytes, so the failure comes after sending has begun
        // and not while the first piece is being gathered.
        EXPECT_FALSE(Send(server.port, 3 * SMTP_BODY_PIECE + 12345, failure));
        // The failure is put down to the message and not to the connection, although it is the
        // session that breaks off.
        EXPECT_EQ(failure, SMTP_FAILURE_MESSAGE);
        // The same server takes a whole message, so the count means something.
        EXPECT_TRUE(Send(server.port, 0, failure)) << failure;
        // The count is taken after both sends: 1 is the whole message alone, and 2 would mean that
        // the broken one had been kept as well.
        EXPECT_EQ(server.messages(), 1u);
    }
}
