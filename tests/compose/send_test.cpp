// One "Send" from the composer, end to end inside the process: the keys a user types,
// the bytes a real SMTP server (aiosmtpd) receives, and failures from a scripted one.
#include <gtest/gtest.h>

#include "mail/smtp_session.h"
#include "platform/profile.h"
#include "platform/wait.h"
#include "tests/support/process.h"
#include "tests/compose/composer.h"
#include "tests/support/fake_smtp_server.h"
#include "tests/support/test_certs.h"

using namespace composer;

namespace {

class Send : public ::testing::Test {
protected:
    void SetUp() override { testenv::ClearProfile(); }
    CWinApp m_app;
};

std::string Options(int port, const std::string& more = "")
{
    return "[Options]\nPOS=127.0.0.1:" + std::to_string(port) + "\nEM=me@example.org\n" + more;
}

// The body of a delivered message (after the header's empty line); the data ends
// with one empty line more than the body.
std::string BodyOf(const std::string& message)
{
    auto end = message.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : message.substr(end + 4);
}
std::string HeaderOf(const std::string& message) { return message.substr(0, message.find("\r\n\r\n") + 2); }

// Fills the composer as a user does: a field, Tab to the next, and so on.
void Compose(CNewMailDlg& dlg, const std::string& to, const std::string& address, const std::string& subject,
             const std::string& body)
{
    TypeInto(Combo(dlg, IDC_TO), to + "{TAB}" + address + "{TAB}" + subject + "{TAB}" + body);
}

}  // namespace

TEST_F(Send, DeliversWhatWasTypedAndCloses)
{
    e2e::SmtpSink sink;
    ASSERT_GT(sink.Port(), 0);
    WriteProfile(Options(sink.Port()));
    INT_PTR result = RunComposer([](CNewMailDlg& dlg) {
        Compose(dlg, "Ann Example", "ann@example.org", "Weekly report", "Hello Ann,{ENTER}.hidden{ENTER}{ENTER}Bye");
        EXPECT_EQ(dlg.GetWidget()->windowTitle().toStdString(), "Weekly report");
        QTest::mouseClick(Button(dlg, IDOK), Qt::LeftButton);
    });
    EXPECT_EQ(result, IDOK);  // "Close" missing: closes after the send
    auto messages = sink.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(BodyOf(messages[0]), "Hello Ann,\r\n.hidden\r\n\r\nBye\r\n\r\n");
    std::string header = HeaderOf(messages[0]);
    EXPECT_NE(header.find("\r\nFrom: me@example.org\r\n"), std::string::npos) << header;
    EXPECT_NE(header.find("\r\nTo: Ann Example<ann@example.org>\r\n"), std::string::npos) << header;
    EXPECT_NE(header.find("\r\nSubject: Weekly report\r\n"), std::string::npos) << header;
    EXPECT_NE(sink.Envelope(1).find("\"to\": [\"ann@example.org\"]"), std::string::npos) << sink.Envelope(1);
}

TEST_F(Send, NonAsciiFieldsReadAsTyped)
{
    e2e::SmtpSink sink;
    ASSERT_GT(sink.Port(), 0);
    WriteProfile(Options(sink.Port()));
    RunComposer([](CNewMailDlg& dlg) {
        Compose(dlg, "J\xc3\xb6rg M\xc3\xbcller", "jm@example.org", "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln",
                "na\xc3\xafve caf\xc3\xa9{ENTER}.\xe2\x82\xac");
        QTest::mouseClick(Button(dlg, IDOK), Qt::LeftButton);
    });
    auto messages = sink.Messages();
    ASSERT_EQ(messages.size(), 1u);
    auto judged = e2e::JudgeMail(messages[0], "J\xc3\xb6rg M\xc3\xbcller", "jm@example.org",
                                 "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln", "na\xc3\xafve caf\xc3\xa9\n.\xe2\x82\xac", "utf-8");
    EXPECT_EQ(judged.status, 0) << judged.out << judged.err << messages[0];
}

TEST_F(Send, CloseZeroKeepsTheDialogAndAddTextTwoAppendsToTheMessageOnly)
{
    e2e::SmtpSink sink;
    ASSERT_GT(sink.Port(), 0);
    WriteProfile(Options(sink.Port(), "Close=0\nAdd%20Text=2\nText=-- \\nRegards, \xc3\x85sa\n"));
    INT_PTR result = RunComposer([](CNewMailDlg& dlg) {
        Compose(dlg, "Ann", "ann@example.org", "Notes", "one{ENTER}two");
        auto before = Fields(dlg);
        // Enter in a combo box is the default button.
        Combo(dlg, IDC_SUBJECT)->setFocus(Qt::MouseFocusReason);
        keys::Type("{ENTER}");
        EXPECT_TRUE(dlg.GetWidget()->isVisible());
        EXPECT_EQ(Fields(dlg), before);
        // A second send from the same fields.
        QTest::mouseClick(Button(dlg, IDOK), Qt::LeftButton);
        EXPECT_EQ(Fields(dlg), before);
    });
    EXPECT_EQ(result, IDCANCEL);
    auto messages = sink.Messages();
    ASSERT_EQ(messages.size(), 2u);
    // The appended text's letter makes the message quoted-printable UTF-8.
    for (const auto& m : messages) {
        EXPECT_NE(HeaderOf(m).find("\r\nContent-Type: text/plain; charset=UTF-8\r\n"), std::string::npos) << m;
        EXPECT_EQ(BodyOf(m), "one\r\ntwo\r\n\r\n--=20\r\nRegards, =C3=85sa\r\n\r\n");
    }
}

namespace {

struct Failure {
    const char* name;
    const char* step;  // the fake server's step that fails ("" for none)
    const char* reply;
    const char* to;    // what the user has in the To box
    const char* text;  // the message box
    const char* verbs; // what the server was sent
};

const Failure kFailures[] = {
    {"greeting refused", "greeting", "554 no service here\r\n", "Ann", "Server didn't Respond.\n554 no service here", ""},
    {"recipient refused", "RCPT", "550 5.1.1 no such user\r\n", "Ann", "550:SMTP Server Error\n550 5.1.1 no such user", "HELO MAIL RCPT QUIT"},
    {"quit refused after delivery", "QUIT", "500 what\r\n", "Ann", "500:SMTP Server Didn't Terminate Previous Session\n500 what",
     "HELO MAIL RCPT DATA QUIT"},
    {"line break in the name", "", "", "Eve\r\nRCPT TO:<all@example.org>",
     "Line breaks and NUL characters are not allowed in addresses, names or the subject.", "HELO QUIT"},
};

class SendFailure : public Send, public ::testing::WithParamInterface<Failure> {};
void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

}  // namespace

TEST_P(SendFailure, ShownInABoxAndEveryFieldStays)
{
    const Failure& f = GetParam();
    FakeSmtpServer server;
    ASSERT_TRUE(server.Listening());
    if (*f.step)
        server.Set(f.step, FakeSmtpServer::Reply(f.reply));
    server.Start();
    WriteProfile(Options(server.Port(), "Close=1\n"));
    BoxAnswerer boxes;
    std::vector<std::string> before, after;
    INT_PTR result = RunComposer([&](CNewMailDlg& dlg) {
        Compose(dlg, "", "ann@example.org", "Notes", "text");
        dlg.m_comboTo.SetWindowText(f.to);
        before = Fields(dlg);
        QTest::mouseClick(Button(dlg, IDOK), Qt::LeftButton);
        after = Fields(dlg);
        EXPECT_TRUE(dlg.GetWidget()->isVisible());
    });
    server.Join();
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(after, before);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], f.text);
    EXPECT_EQ(boxes.icons[0], QMessageBox::Warning);
    std::string verbs;
    for (const auto& c : server.Commands())
        verbs += (verbs.empty() ? "" : " ") + c.substr(0, 4);
    EXPECT_EQ(verbs, f.verbs);
    // Written before the connection was made, and kept.
    EXPECT_EQ(platform::profile::GetString("History\\Add", "0", "?"), "ann@example.org");
    EXPECT_EQ(platform::profile::GetInt("History\\Add", "Max", -1), 1);
}

INSTANTIATE_TEST_SUITE_P(Steps, SendFailure, ::testing::ValuesIn(kFailures), [](const auto& info) {
    std::string n;
    for (char c : std::string(info.param.name))
        n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return n;
});

TEST_F(Send, AnUnreachableServerIsToldEachTimeUnderAnArrowCursor)
{
    int port = 0;
    {
        FakeSmtpServer gone;  // its port is free again once it goes
        port = gone.Port();
    }
    WriteProfile(Options(port));
    BoxAnswerer boxes;
    std::vector<std::string> before, after;
    RunComposer([&](CNewMailDlg& dlg) {
        Compose(dlg, "Ann", "ann@example.org", "Notes", "text");
        before = Fields(dlg);
        QTest::mouseClick(Button(dlg, IDOK), Qt::LeftButton);
        QTest::mouseClick(Button(dlg, IDOK), Qt::LeftButton);
        after = Fields(dlg);
    });
    EXPECT_EQ(after, before);
    CSmtpSession reference("127.0.0.1:" + std::to_string(port), 25);
    EXPECT_FALSE(reference.Connect());
    ASSERT_EQ(boxes.texts.size(), 2u);
    // The reason as the connection gave it, then the Outbox's question.
    const std::string question = "\n\nKeep the message in the Outbox?";
    for (const std::string& text : boxes.texts) {
        ASSERT_NE(text.find(question), std::string::npos) << text;
        EXPECT_EQ(text.substr(0, text.find(question)), reference.GetLastErrorText());
    }
    // The wait cursor is not shown over the box, and is gone after the send.
    EXPECT_EQ(boxes.cursorsOverBox[0], Qt::ArrowCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

namespace {
std::vector<Qt::CursorShape> g_cursorsWhileWaiting;
void SamplingPump()
{
    QCursor* c = QApplication::overrideCursor();
    g_cursorsWhileWaiting.push_back(c ? c->shape() : Qt::ArrowCursor);
    FakeSmtpServer::Pump();
}
}  // namespace

TEST_F(Send, TheWaitCursorIsUpWhileTheSessionWaits)
{
    FakeSmtpServer server;
    ASSERT_TRUE(server.Listening());
    // In two pieces: the session has to wait for the second.
    server.Set("greeting", FakeSmtpServer::Pieces({"220-fake.example\r\n", "220 ready\r\n"}));
    server.Start();
    WriteProfile(Options(server.Port()));
    platform::WaitPump gui = platform::CurrentWaitPump();
    platform::SetWaitPump(&SamplingPump);
    g_cursorsWhileWaiting.clear();
    INT_PTR result = RunComposer([](CNewMailDlg& dlg) {
        Compose(dlg, "Ann", "ann@example.org", "Notes", "text");
        QTest::mouseClick(Button(dlg, IDOK), Qt::LeftButton);
    });
    platform::SetWaitPump(gui);
    server.Join();
    EXPECT_EQ(result, IDOK);
    ASSERT_FALSE(g_cursorsWhileWaiting.empty());
    EXPECT_EQ(g_cursorsWhileWaiting.front(), Qt::WaitCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Through STARTTLS and a login, as from a provider: delivered, and a refused login
// shown in a box with the server's reply, every field kept.
TEST_F(Send, ThroughStartTlsWithALoginAndARefusedOne)
{
    const std::string certs = testenv::TestCertificates();
    e2e::SmtpSink sink({"--tls=starttls", "--cert=" + certs + "/server", "--login=ann:right"});
    ASSERT_GT(sink.Port(), 0);
    // No keyring in this test: the password comes from the Password Command.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + testenv::TempDir() + "/no-bus").c_str(), 1);
    for (const char* password : {"wrong", "right"}) {
        SCOPED_TRACE(password);
        WriteProfile(Options(sink.Port(), "Security=1\nUser=ann\nPassword%20Command=echo " + std::string(password) + "\n"));
        BoxAnswerer boxes;
        std::vector<std::string> before, after;
        INT_PTR result = RunComposer([&](CNewMailDlg& dlg) {
            Compose(dlg, "Ann", "ann@example.org", "Notes", "text");
            before = Fields(dlg);
            QTest::mouseClick(Button(dlg, IDOK), Qt::LeftButton);
            after = Fields(dlg);
        });
        if (std::string(password) == "wrong") {
            EXPECT_EQ(result, IDCANCEL);
            EXPECT_EQ(after, before);
            ASSERT_EQ(boxes.texts.size(), 1u);
            EXPECT_EQ(boxes.texts[0], "The Post Server refused the login. Check the user name and the password in the "
                                      "Options.\n535 5.7.8 Authentication credentials invalid");
        } else {
            EXPECT_EQ(result, IDOK);
            EXPECT_TRUE(boxes.texts.empty());
        }
    }
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_NE(sink.Envelope(1).find("\"tls\": true, \"login\": \"ann\""), std::string::npos) << sink.Envelope(1);
}
