// One server script through each front end: the composer (offscreen, in this
// process), the command line and wendlow-sendmail (the real program). Whichever way
// the message goes, the server sees the same exchange, the outcome falls in the same
// class with the same exit status, and the user reads the server's own words.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "mail/outbox.h"
#include "tests/compose/composer.h"
#include "tests/support/fake_smtp_server.h"
#include "tests/support/process.h"

using namespace composer;

namespace {

enum Class { SENT, TEMPORARY, PERMANENT };

Class ClassOf(int status) { return status == 0 ? SENT : status == 75 ? TEMPORARY : PERMANENT; }

struct Row {
    const char* name;
    const char* step;
    const char* reply;      // the server's answer to step, and what each front end shows
    const char* exchange;   // FakeSmtpServer::Exchange, the same for every front end: HELO
    const char* pipelined;  // and through STARTTLS, a login and PIPELINING
    Class cls;
    int status;
    bool composer = true;   // false: the composer is not yet at one with the others here
};

#define OPENING "EHLO, STARTTLS, EHLO, AUTH PLAIN, "
const Row kRows[] = {
    // The pipelined group has its 354 already: the connection is dropped, so that the
    // server keeps nothing.
    {"a refused RCPT", "RCPT", "550 5.1.1 No such user", "HELO, MAIL, RCPT, QUIT", OPENING "MAIL+RCPT+DATA",
     PERMANENT, 69},
    {"a 452 to RCPT", "RCPT", "452 4.5.3 Too many recipients", "HELO, MAIL, RCPT, QUIT", OPENING "MAIL+RCPT+DATA",
     TEMPORARY, 75},
    {"a 421 at the greeting", "greeting", "421 4.3.2 Service not available", "", "", TEMPORARY, 75},
    // The server has the message: a second send would deliver it twice. The composer
    // reports the QUIT and keeps its fields (tests/compose/send_test.cpp), as if
    // nothing had gone.
    {"a failed QUIT after 250", "QUIT", "500 5.5.2 What?", "HELO, MAIL, RCPT, DATA, QUIT",
     OPENING "MAIL+RCPT+DATA, QUIT", SENT, 0, false},
};
#undef OPENING

// The profile's Options beyond the Post Server and the return address.
struct Profile {
    const char* name;
    const char* options;
    bool pipelined;
};
const Profile kProfiles[] = {
    {"default", "", false},
    {"STARTTLS, a login and PIPELINING", "Security=1\nUser=ann\nPassword%20Command=echo s3cret\n", true},
};

struct Seen {
    std::string exchange;
    int messages = 0;  // messages the server took
    Class cls = SENT;
    int status = -1;   // -1: the front end has none (the composer)
    std::string told;  // what the user reads
    bool kept = false; // the composer stayed open with its fields, for another try
};

class FrontEnds : public ::testing::Test {
protected:
    void SetUp() override
    {
        testenv::ClearProfile();
        // No keyring: the password comes from the Password Command.
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + testenv::TempDir() + "/no-bus").c_str(), 1);
    }
    void TearDown() override { unsetenv("DBUS_SESSION_BUS_ADDRESS"); }

    // Plays the row's script to one front end.
    Seen Through(const Row& row, const Profile& profile, const std::function<void(Seen&)>& send)
    {
        // Each front end starts with an empty Outbox.
        std::filesystem::remove_all(COutbox::DefaultRoot());
        FakeSmtpServer server;
        EXPECT_TRUE(server.Listening());
        if (profile.pipelined)
            server.SetCapabilities({"STARTTLS", "PIPELINING"}, {"AUTH PLAIN", "PIPELINING"});
        server.Set(row.step, FakeSmtpServer::Reply(std::string(row.reply) + "\r\n"));
        server.Start();
        WriteProfile("[Options]\nPOS=127.0.0.1:" + std::to_string(server.Port()) + "\nEM=me@example.org\n" +
                     profile.options);
        Seen seen;
        send(seen);
        server.Join();
        seen.exchange = server.Exchange();
        seen.messages = server.Data().empty() ? 0 : 1;
        EXPECT_EQ(server.Faults(), std::vector<std::string>{});
        return seen;
    }

    CWinApp m_app;
};

TEST_F(FrontEnds, TheSameScriptEndsTheSameWayThroughEach)
{
    for (const Profile& profile : kProfiles)
        for (const Row& row : kRows) {
            SCOPED_TRACE(std::string(row.name) + ", " + profile.name);
            const std::string exchange = profile.pipelined ? row.pipelined : row.exchange;
            Seen cli = Through(row, profile, [](Seen& s) {
                auto r = e2e::RunWendlow({"Ann", "ann@example.org"});
                s.status = r.status;
                s.cls = ClassOf(r.status);
                s.told = r.err;
            });
            Seen sendmail = Through(row, profile, [](Seen& s) {
                auto r = e2e::RunSendmail({"ann@example.org"}, "Subject: Notes\n\ntext\n");
                s.status = r.status;
                // As a mail transport, it keeps what cannot go now and answers 0.
                bool bKept = r.status == 0 && r.err.find("\nThe message is kept in the Outbox (") != std::string::npos;
                s.cls = bKept ? TEMPORARY : ClassOf(r.status);
                s.told = r.err;
            });
            for (const Seen* s : {&cli, &sendmail}) {
                EXPECT_EQ(s->exchange, exchange);
                EXPECT_EQ(s->cls, row.cls);
                EXPECT_EQ(s->status, s == &sendmail && row.cls == TEMPORARY ? 0 : row.status);
                EXPECT_EQ(s->messages, row.cls == SENT ? 1 : 0);
                EXPECT_NE(s->told.find(std::string("\n") + row.reply + "\n"), std::string::npos) << s->told;
            }
            if (!row.composer)
                continue;
            Seen composer = Through(row, profile, [](Seen& s) {
                BoxAnswerer boxes;
                bool open = false;
                RunComposer([&](CNewMailDlg& dlg) {
                    TypeInto(Combo(dlg, IDC_TO), "Ann{TAB}ann@example.org{TAB}Notes{TAB}text");
                    QTest::mouseClick(Button(dlg, IDOK), Qt::LeftButton);
                    open = dlg.GetWidget()->isVisible();
                });
                s.kept = open;
                s.told = boxes.texts.empty() ? "" : boxes.texts[0] + "\n";
            });
            EXPECT_EQ(composer.exchange, exchange);
            EXPECT_EQ(composer.kept, row.cls != SENT);
            EXPECT_EQ(composer.messages, cli.messages);
            // The console prints what the box shows; a failure worth trying again adds
            // the Outbox's question after it.
            std::string told = composer.told;
            std::size_t question = told.find("\n\nKeep the message in the Outbox?");
            if (row.cls == TEMPORARY) {
                EXPECT_NE(question, std::string::npos) << told;
            }
            if (question != std::string::npos)
                told = told.substr(0, question) + "\n";
            EXPECT_EQ(told, cli.told);
        }
}

}  // namespace
