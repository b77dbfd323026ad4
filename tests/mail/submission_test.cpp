// What a submission becomes: the header for each recipient kind and message form,
// the encoding a passed-on 8-bit body gets from what the server offers, and the
// envelope's parameters on the wire.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/smtp_message.h"
#include "mail/smtp_session.h"
#include "platform/wait.h"
#include "tests/support/body_pieces.h"
#include "tests/support/fake_smtp_server.h"
#include "tests/support/test_certs.h"

namespace {

// The header from the From line on (Date and Message-ID vary).
std::string FromOn(const std::string& header) { return header.substr(header.find("From: ")); }

std::vector<CHeaderField> Fields(const std::string& text)
{
    std::vector<CHeaderField> out;
    for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
        std::string line = text.substr(at, nl - at);
        out.push_back(CHeaderField{line.substr(0, line.find(':')), line + "\r\n"});
    }
    return out;
}

TEST(SubmissionForm, EachRecipientKindHasItsPlace)
{
    struct Case {
        const char* name;
        std::vector<Recipient> recipients;
        std::string addressed;  // the header's lines between From and Subject
    };
    const Case cases[] = {
        {"To only, as the composer sends it", {{RecipientKind::TO, "ann@example.org", "Ann"}},
         "To: Ann<ann@example.org>\r\n"},
        {"Cc after To",
         {{RecipientKind::TO, "ann@example.org", "Ann"}, {RecipientKind::CC, "bob@example.org", "Bob B"},
          {RecipientKind::CC, "cy@example.org", ""}},
         "To: Ann<ann@example.org>\r\nCc: Bob B<bob@example.org>,<cy@example.org>\r\n"},
        {"Bcc in no header",
         {{RecipientKind::TO, "ann@example.org", "Ann"}, {RecipientKind::BCC, "boss@example.org", "Boss"}},
         "To: Ann<ann@example.org>\r\n"},
        {"Cc without To", {{RecipientKind::CC, "bob@example.org", ""}}, "Cc: <bob@example.org>\r\n"},
        {"Bcc only", {{RecipientKind::BCC, "boss@example.org", ""}}, "To: undisclosed-recipients:;\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Submission s;
        s.SetReturnPath("me@example.org");
        s.recipients = c.recipients;
        s.subject = "Hi";
        s.body = TextBody("x");
        MessageForm form;
        ASSERT_EQ(ComposeMessage(s, SmtpCapabilities{}, 0, form), nullptr);
        EXPECT_EQ(FromOn(form.header),
                  "From: me@example.org\r\n" + c.addressed + "Subject: Hi\r\nX-Mailer: <Wendlow>\r\n\r\n");
        EXPECT_EQ(form.header.find("boss"), std::string::npos);
    }
}

TEST(SubmissionForm, BlanksAroundAnAddressAreTrimmedWhereASubmissionIsBuilt)
{
    Submission s;
    s.SetReturnPath("  new@example.org \t");
    s.AddRecipient(RecipientKind::TO, " ann@example.org ", " Ann ");
    EXPECT_EQ(s.returnPath, "new@example.org");
    EXPECT_EQ(s.fromAddress, "new@example.org");
    EXPECT_EQ(s.recipients[0].address, "ann@example.org");
    EXPECT_EQ(s.recipients[0].name, " Ann ");  // a name is the user's text
    s.AddRecipient(RecipientKind::TO, "   ");
    MessageForm form;
    EXPECT_STREQ(ComposeMessage(s, SmtpCapabilities{}, 0, form), "A recipient's address is empty.");
}

TEST(SubmissionForm, APassedOnEightBitBodyFollowsWhatTheServerOffers)
{
    const std::string single = "Subject: s\nMIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n"
                               "Content-Transfer-Encoding: 8bit\nDate: d\nMessage-ID: <m@x>\nFrom: me@x\n";
    const std::string multi = "Subject: s\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n"
                              "Content-Transfer-Encoding: 8BIT\nDate: d\nMessage-ID: <m@x>\nFrom: me@x\n";
    SmtpCapabilities helo, ehlo, eightBit;
    ehlo.bExtended = eightBit.bExtended = true;
    eightBit.b8BitMime = true;
    struct Case {
        const char* name;
        std::string header;
        SmtpCapabilities caps;
        bool bodyParameter;  // BODY=8BITMIME
        bool quoted;         // the body made quoted-printable
    };
    const Case cases[] = {
        {"offered: BODY=8BITMIME", single, eightBit, true, false},
        {"not offered: quoted-printable", single, ehlo, false, true},
        {"after HELO nothing is known: as it came", single, helo, false, false},
        {"multipart keeps its parts as they came", multi, ehlo, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Submission s;
        s.form = Submission::Form::PASSED_ON;
        s.returnPath = "me@x";
        s.AddRecipient(RecipientKind::TO, "ann@x");
        s.fields = Fields(c.header);
        s.body = PiecesBody([](std::string& piece) {
            piece = "Gr\xc3\xbc\xc3\x9f" "e\n";
            return BodySource::Read::END;
        });
        MessageForm form;
        ASSERT_EQ(ComposeMessage(s, c.caps, 0, form), nullptr);
        EXPECT_EQ(form.bEightBit, c.bodyParameter);
        EXPECT_EQ(form.bodyMode, c.quoted ? CBodyEncoder::QUOTED_PRINTABLE : CBodyEncoder::PLAIN);
        std::string expected;
        for (const CHeaderField& f : Fields(c.header))
            expected += f.strRaw;
        if (c.quoted)
            expected.replace(expected.find("8bit"), 4, "quoted-printable");
        EXPECT_EQ(form.header, expected + "\r\n");
    }
}

SmtpTimeouts Uniform(int ms)
{
    SmtpTimeouts t;
    t.connect = t.greeting = t.helo = t.mail = t.rcpt = t.data = t.endOfData = t.quit = t.send = ms;
    return t;
}

class SubmissionWire : public ::testing::Test {
protected:
    void SetUp() override
    {
        testenv::TestCertificates();
        platform::SetWaitPump(&FakeSmtpServer::Pump);
        CSmtpSession::SetTimeoutsForTesting(Uniform(10000));
    }
    void TearDown() override
    {
        platform::SetWaitPump(nullptr);
        CSmtpSession::SetTimeoutsForTesting(SmtpTimeouts{});
    }
};

// The envelope's parameters go only to a server that offers their extension.
TEST_F(SubmissionWire, DsnAndEightBitParametersOnlyWhereOffered)
{
    struct Case {
        const char* name;
        std::vector<std::string> caps;
        std::string mail;
        std::string rcpt;
    };
    const Case cases[] = {
        {"DSN and 8BITMIME offered", {"DSN", "8BITMIME"}, "MAIL From:<me@example.org> BODY=8BITMIME RET=HDRS ENVID=q+2B1",
         "RCPT TO:<ann@example.org> NOTIFY=FAILURE,DELAY"},
        {"neither offered", {}, "MAIL From:<me@example.org>", "RCPT TO:<ann@example.org>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSmtpServer server;
        ASSERT_TRUE(server.Listening());
        server.SetCapabilities({"STARTTLS"}, c.caps);
        server.Start();
        Submission s;
        s.form = Submission::Form::PASSED_ON;
        s.returnPath = "me@example.org";
        s.AddRecipient(RecipientKind::TO, "ann@example.org");
        s.fields = Fields("Subject: s\nMIME-Version: 1.0\nContent-Transfer-Encoding: 8bit\n");
        s.body = PiecesBody([](std::string& piece) {
            piece = "caf\xc3\xa9\n";
            return BodySource::Read::END;
        });
        s.dsn = DsnRequest{"FAILURE,DELAY", "HDRS", "q+1"};
        {
            CSmtpSession session("127.0.0.1:" + std::to_string(server.Port()), 25);
            session.SetSecurity(SMTP_SECURITY_STARTTLS);
            ASSERT_TRUE(session.Connect()) << session.GetLastErrorText();
            EXPECT_TRUE(session.SendMail(s)) << session.GetLastErrorText();
            session.Disconnect();
        }
        server.Join();
        std::vector<std::string> envelope;
        for (const std::string& command : server.Commands())
            if (command.rfind("MAIL", 0) == 0 || command.rfind("RCPT", 0) == 0)
                envelope.push_back(command);
        EXPECT_EQ(envelope, (std::vector<std::string>{c.mail, c.rcpt}));
    }
}

}  // namespace
