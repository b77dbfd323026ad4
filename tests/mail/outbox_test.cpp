// The Outbox's store against a scripted server: a kept message goes out as its first
// send would have, many go on one connection, what is refused for good moves to
// Unsent, what cannot go now waits with its back-off, and a file that cannot be read
// back whole is moved aside and never sent.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "mail/exit_status.h"
#include "mail/outbox.h"
#include "mail/smtp_message.h"
#include "mail/smtp_session.h"
#include "platform/wait.h"
#include "tests/support/fake_smtp_server.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using Answer = FakeSmtpServer::Answer;

// Gives every wait the same limit, so a test need not know which step it is waiting in.
SmtpTimeouts Uniform(int ms)
{
    SmtpTimeouts t;
    t.connect = t.greeting = t.helo = t.mail = t.rcpt = t.data = t.endOfData = t.quit = t.send = ms;
    return t;
}

ServerSettings At(int port)
{
    ServerSettings s;
    s.strServer = "127.0.0.1:" + std::to_string(port);
    return s;
}

// A port nobody listens on.
int ClosedPort()
{
    // The server object is destroyed on return, after its port has been read, which leaves a port
    // number that was in use a moment ago.
    FakeSmtpServer gone;
    return gone.Port();
}

// Besides the visible recipient there is always a hidden one, which is why an accepted message
// shows two RCPT commands in the expected dialogues.
Submission Composed(const std::string& subject, const std::string& body, const std::string& to = "ann@example.org")
{
    Submission s;
    s.SetReturnPath("me@example.org");
    s.AddRecipient(RecipientKind::TO, to, "Ann");
    s.AddRecipient(RecipientKind::BCC, "hidden@example.org");
    s.subject = subject;
    s.body = TextBody(body);
    return s;
}

Submission PassedOn(const std::vector<std::string>& header, const std::string& body, bool bScanned)
{
    Submission s;
    s.form = Submission::Form::PASSED_ON;
    s.SetReturnPath("cron@example.org");
    s.AddRecipient(RecipientKind::TO, "root@example.org");
    // The field keeps the whole line as well as its name: "Subject: disk" gives the name "Subject"
    // and the text "Subject: disk" with CR LF added.
    for (const std::string& line : header)
        s.fields.push_back(CHeaderField{line.substr(0, line.find(':')), line + "\r\n"});
    auto text = TextBody(body);
    if (bScanned) {
        s.body = text;
    } else {
        // A message that settled its own MIME form: no scan.
        struct Raw : BodySource {
            // The wrapper hands on pieces and size unchanged and withholds only the scan. Shared
            // ownership keeps the wrapped text alive as long as the submission needs it.
            std::shared_ptr<BodySource> inner;
            Read Next(std::string& piece) override { return inner->Next(piece); }
            const CBodyScanner* Scan() const override { return nullptr; }
            unsigned long long Size() const override { return inner->Size(); }
        };
        auto raw = std::make_shared<Raw>();
        raw->inner = text;
        s.body = raw;
    }
    return s;
}

// What a send of s straight to a HELO server carries after DATA.
std::string DirectData(const Submission& s)
{
    // Default capabilities stand for a server that announced no extensions, as after HELO. The
    // encoded body must be followed by the same end mark the session sends, with an extra CR LF in
    // front of the dot when the form asks for it.
    MessageForm form;
    EXPECT_EQ(ComposeMessage(s, SmtpCapabilities{}, std::time(nullptr), form), nullptr);
    std::string data = form.header;
    EncodeMailBody(s.body.get(), form, [&](const char* p, std::size_t n) {
        data.append(p, n);
        return true;
    });
    return data + (form.bEmptyLineAfterBody ? "\r\n.\r\n" : ".\r\n");
}

// The two sides are composed at different moments, so these values may differ. Each is replaced by
// a dash but the field names stay, so a missing or misplaced field still fails the comparison.
// Matching stops before the CR, which leaves the line end for the next field to match.
std::string WithoutDateAndId(const std::string& data)
{
    return std::regex_replace(data, std::regex("(^|\r\n)(Date|Message-ID): [^\r]*"), "$1$2: -");
}

std::string Verbs(const FakeSmtpServer& server)
{
    std::string out;
    for (const auto& c : server.Commands())
        out += (out.empty() ? "" : " ") + c.substr(0, 4);
    return out;
}

class Outbox : public ::testing::Test {
protected:
    // Each test has a folder named after it. The outbox member is already constructed when this
    // body clears leftovers from an earlier run, so the tests rely on the folders being made after
    // that.
    Outbox() : root(testenv::TempDir() + "/outbox-" + ::testing::UnitTest::GetInstance()->current_test_info()->name())
    {
        fs::remove_all(root);
    }
    void SetUp() override
    {
        testenv::ClearProfile();
        // The pump and the timeouts are set for the whole process, not for this object, so
        // TearDown has to put them back or later tests would run with them.
        platform::SetWaitPump(&FakeSmtpServer::Pump);
        CSmtpSession::SetTimeoutsForTesting(Uniform(10000));
    }
    void TearDown() override
    {
        platform::SetWaitPump(nullptr);
        CSmtpSession::SetTimeoutsForTesting(SmtpTimeouts{});
    }
    std::string Keep(const Submission& s, const std::string& reason = "Unable to Connect")
    {
        std::string id, error;
        EXPECT_TRUE(outbox.Keep(s, reason, id, error)) << error;
        return id;
    }
    // A folder that does not exist yet counts as empty. The names are sorted because a directory
    // is listed in no particular order.
    std::vector<std::string> Files(const char* folder) const
    {
        std::vector<std::string> names;
        if (fs::exists(root + "/" + folder))
            for (const auto& e : fs::directory_iterator(root + "/" + folder))
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Must stay declared before outbox: members are initialised in the order of declaration, and
    // outbox is built from root.
    std::string root;
    COutbox outbox{root};
};

TEST_F(Outbox, AKeptMessageGoesOutByteForByteAsItsFirstSendWouldHave)
{
    struct Case {
        const char* name;
        Submission submission;
    } cases[] = {
        {"short ASCII lines", Composed("Weekly", "Hello\r\nBye\r\n")},
        {"dots, bare line ends, no last line end", Composed("Dots", ".\n..two\r.x\r\nend")},
        {"an empty body", Composed("", "")},
        {"quoted-printable", Composed("Grüße", "Grüße aus Köln\n.dot\n" + std::string(1200, 'x'))},
        {"passed on, scanned", PassedOn({"Subject: disk", "From: Cron <cron@example.org>"}, "full\n.\n..\n", true)},
        {"passed on, its own 8-bit MIME form",
         PassedOn({"Subject: x", "MIME-Version: 1.0", "Content-Type: text/plain; charset=UTF-8",
                   "Content-Transfer-Encoding: 8bit", "Message-ID: <given@example.org>", "Date: Mon, 05 Jul 1999 14:03:22 +0100"},
                  "K\xc3\xb6ln\r\n.\r\n", false)},
        {"passed on, empty body", PassedOn({"Subject: nothing"}, "", true)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken from the submission before it is kept, so the stored copy is measured against a
        // direct send and not against itself.
        std::string expected = DirectData(c.submission);
        std::string id = Keep(c.submission);
        // A kept message is a pair of files, the message under its id and its note beside it, and
        // nothing may stay behind in tmp.
        ASSERT_EQ(Files("queue"), (std::vector<std::string>{id, id + ".note"}));
        EXPECT_EQ(Files("tmp"), std::vector<std::string>{});
        std::string file = testenv::ReadFile(root + "/queue/" + id);
        EXPECT_EQ(file.rfind("Wendlow-Outbox 1\n", 0), 0u);
        // Listed before the run, because a sent message leaves the queue and its fixed Message-ID
        // could not be looked up afterwards.
        std::vector<OutboxEntry> listed = outbox.List(COutbox::WAITING);
        ASSERT_EQ(listed.size(), 1u);

        FakeSmtpServer server;
        server.Start();
        OutboxRun run = RunOutbox(outbox, At(server.Port()), nullptr, true);
        server.Join();
        EXPECT_EQ(run.nSent, 1);
        EXPECT_EQ(run.nWaiting, 0u);
        EXPECT_EQ(WithoutDateAndId(server.Data()), WithoutDateAndId(expected));
        // The Message-ID fixed when it was kept is the one that arrives.
        EXPECT_NE(server.Data().find("Message-ID: " + listed[0].messageId + "\r\n"), std::string::npos)
            << listed[0].messageId;
        EXPECT_EQ(Files("queue"), std::vector<std::string>{});
        EXPECT_EQ(Files("tmp"), std::vector<std::string>{});
    }
}

TEST_F(Outbox, WaitingMessagesGoOnOneConnectionWithRsetAfterARefusal)
{
    std::vector<std::string> ids;
    for (const char* to : {"ann@example.org", "nobody@example.org", "carl@example.org"})
        ids.push_back(Keep(Composed("to " + std::string(to), "text\n", to)));
    FakeSmtpServer server;
    // The replies are used in order over the whole connection. The first two go to ann and her
    // hidden recipient, the 550 to nobody, whose hidden recipient is then not tried, and the
    // fourth to carl. Carl's hidden recipient makes a fifth RCPT, which must be accepted too.
    server.SetEach("RCPT", {FakeSmtpServer::Reply("250 OK\r\n"), FakeSmtpServer::Reply("250 OK\r\n"),
                            FakeSmtpServer::Reply("550 5.1.1 No such user\r\n"), FakeSmtpServer::Reply("250 OK\r\n")});
    server.Start();
    OutboxRun run = RunOutbox(outbox, At(server.Port()), nullptr, true);
    server.Join();
    // RSET appears only after the refusal, where a started message has to be dropped. After a
    // finished DATA the next MAIL follows directly, and one QUIT closes the shared connection.
    EXPECT_EQ(Verbs(server), "HELO MAIL RCPT RCPT DATA MAIL RCPT RSET MAIL RCPT RCPT DATA QUIT");
    EXPECT_EQ(run.nSent, 2);
    EXPECT_EQ(run.nUnsent, 1);
    ASSERT_EQ(run.messages.size(), 3u);
    EXPECT_EQ(run.messages[1].what, OutboxResult::UNSENT);
    EXPECT_EQ(run.messages[1].recipient, "nobody@example.org");
    // Kept with the server's reply.
    std::vector<OutboxEntry> unsent = outbox.List(COutbox::UNSENT);
    ASSERT_EQ(unsent.size(), 1u);
    EXPECT_EQ(unsent[0].id, ids[1]);
    EXPECT_NE(unsent[0].note.reason.find("550 5.1.1 No such user"), std::string::npos) << unsent[0].note.reason;
    EXPECT_EQ(outbox.CountWaiting(), 0u);
    // Sent again on request: back among the waiting ones.
    std::string error;
    EXPECT_TRUE(outbox.SendAgain(ids[1], error)) << error;
    EXPECT_EQ(outbox.CountWaiting(), 1u);
}

TEST_F(Outbox, WhatCannotGoNowWaitsWithItsBackOffUntilTheServerIsBack)
{
    std::string id = Keep(Composed("later", "text\n"), "");
    // Read before the run, so the lower limit holds however long the run takes. A wait of 60
    // seconds, give or take 12, puts the next try 48 to 72 seconds ahead.
    const std::time_t before = std::time(nullptr);
    OutboxRun run = RunOutbox(outbox, At(ClosedPort()), nullptr, true);
    EXPECT_TRUE(run.bTried);
    EXPECT_EQ(run.nKept, 1);
    EXPECT_EQ(run.nWaiting, 1u);
    // About a minute, a fifth either way.
    EXPECT_GE(run.nextTry, before + 48);
    EXPECT_LE(run.nextTry, std::time(nullptr) + 72);
    std::vector<OutboxEntry> waiting = outbox.List(COutbox::WAITING);
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].note.nAttempts, 1);
    EXPECT_NE(waiting[0].note.reason.find("Unable to Connect"), std::string::npos);

    // A second failure doubles the wait.
    run = RunOutbox(outbox, At(ClosedPort()), nullptr, true);
    // 120 seconds, give or take 24, is 96 to 144. The clock is read after the run here, so one
    // second is allowed for the time that passed since the try was set.
    EXPECT_GE(run.nextTry, std::time(nullptr) + 96 - 1);
    EXPECT_LE(run.nextTry, std::time(nullptr) + 144);

    // Before the next try an automatic run leaves it alone; the user's does not.
    FakeSmtpServer server;
    server.Start();
    // At least 95 seconds of the wait are left, so the automatic run must return without trying.
    // The same server then takes the message when the last argument is true.
    EXPECT_FALSE(RunOutbox(outbox, At(server.Port()), nullptr, false).bTried);
    run = RunOutbox(outbox, At(server.Port()), nullptr, true);
    server.Join();
    EXPECT_EQ(run.nSent, 1);
    // A success clears the back-off entirely, so a later failure starts again from the short wait.
    EXPECT_EQ(run.nextTry, 0);
    EXPECT_EQ(outbox.GetState().nFailures, 0);
}

TEST_F(Outbox, AFileThatCannotBeReadBackWholeIsMovedAsideAndNeverSent)
{
    std::string good = Keep(Composed("good", "text\n"));
    // A file the Outbox wrote itself serves as the pattern; the damaged cases differ from it in
    // one respect each, so each tests one check.
    std::string model = testenv::ReadFile(root + "/queue/" + good);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"foreign", "From: someone\r\n\r\nnot ours\r\n"},
        {"empty", ""},
        {"cut short by a byte", model.substr(0, model.size() - 1)},
        {"cut short in its message", model.substr(0, model.size() / 2)},
        {"a byte of the message changed", [&] {
             // The length stays the same, so the file's size cannot reveal the change; its
             // contents have to be checked. The same holds for the next case, where ann becomes
             // eve.
             std::string b = model;
             b[b.find("text\r\n")] = 'T';
             return b;
         }()},
        {"a recipient changed", std::regex_replace(model, std::regex("\nto ann@"), "\nto eve@")},
    };
    int n = 0;
    // The damaged files become 10 to 15 in the queue, without notes, next to the good message. The
    // log is searched for these names further down.
    for (const Case& c : cases)
        testenv::WriteFile(root + "/queue/1" + std::to_string(n++), c.bytes);
    FakeSmtpServer server;
    server.Start();
    OutboxRun run = RunOutbox(outbox, At(server.Port()), nullptr, true);
    server.Join();
    EXPECT_EQ(run.nSent, 1);
    EXPECT_EQ(run.nAside, 6);
    // The dialogue is that of a single message: no damaged file may get as far as a MAIL command,
    // and none may keep the good one from going out.
    EXPECT_EQ(Verbs(server), "HELO MAIL RCPT RCPT DATA QUIT");
    EXPECT_EQ(Files("aside").size(), 6u);
    EXPECT_EQ(Files("queue"), std::vector<std::string>{});
    std::string log = testenv::ReadFile(outbox.LogPath());
    for (int i = 0; i < n; ++i)
        EXPECT_NE(log.find("moved queue/1" + std::to_string(i) + " aside"), std::string::npos) << cases[i].name << "\n" << log;
}

// The file as the Outbox would have written it when the message was kept at time t.
std::string KeptAt(const std::string& file, std::time_t t)
{
    // The last line is 42 bytes long: "end ", 20 digits, a space, 16 hex digits and a newline. It
    // is cut off before the queued time is replaced, because its hash covers everything in front
    // of it.
    std::string body = std::regex_replace(file.substr(0, file.size() - 42), std::regex("\nqueued [0-9]+\n"),
                                          "\nqueued " + std::to_string(t) + "\n");
    // This is 64-bit FNV-1a: each byte is mixed in first and then multiplied. The loop needs
    // unsigned char, since a negative char would change the upper bits of the hash.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : body)
        h = (h ^ c) * 0x100000001b3ULL;
    char trailer[64];
    // The 20-digit number starts 38 bytes from the end, just after "end ", and is carried over as
    // it stands. Only the hash is new; with the old one the file would count as damaged and be
    // moved aside instead of expiring.
    std::snprintf(trailer, sizeof trailer, "end %020llu %016llx\n",
                  std::stoull(file.substr(file.size() - 38, 20)), static_cast<unsigned long long>(h));
    return body + trailer;
}

TEST_F(Outbox, AMessageWaitingLongerThanTheSettingMovesToUnsent)
{
    std::string old = Keep(Composed("old", "text\n"), "Unable to Connect");
    std::string young = Keep(Composed("young", "text\n"));
    const std::string path = root + "/queue/" + old;
    // One minute more than five days ago, so the message is past the limit whatever second the run
    // starts in. The young message beside it shows that only age decides.
    testenv::WriteFile(path, KeptAt(testenv::ReadFile(path), std::time(nullptr) - 5 * 24 * 3600 - 60));
    FakeSmtpServer server;
    server.Start();
    OutboxRun run = RunOutbox(outbox, At(server.Port()), nullptr, true);
    server.Join();
    EXPECT_EQ(run.nSent, 1);
    EXPECT_EQ(run.nUnsent, 1);
    std::vector<OutboxEntry> unsent = outbox.List(COutbox::UNSENT);
    ASSERT_EQ(unsent.size(), 1u);
    EXPECT_EQ(unsent[0].id, old);
    // The note names both the limit and the reason the message was kept with, so the user still
    // learns what went wrong.
    EXPECT_EQ(unsent[0].note.reason, "Not sent within 5 days; the last reason: Unable to Connect");
}

TEST_F(Outbox, AMessageClaimedByAnotherSenderIsLeftToIt)
{
    std::string id = Keep(Composed("claimed", "text\n"));
    platform::CSpoolFile other;
    int error = 0;
    // The other sender is played by a second open file in this same process, so the claim has to
    // hold between two open files of one process and not just between processes.
    ASSERT_TRUE(other.Open(root + "/queue/" + id, error));
    ASSERT_TRUE(other.TryLock());
    FakeSmtpServer server;
    server.Start();
    OutboxRun run = RunOutbox(outbox, At(server.Port()), nullptr, true);
    EXPECT_EQ(run.nBusy, 1);
    EXPECT_EQ(run.nSent, 0);
    std::string why;
    // Deleting respects the claim as well, since the other sender may be in the middle of sending.
    // Closing the file releases the claim, and the same call then succeeds.
    EXPECT_FALSE(outbox.Delete(COutbox::WAITING, id, why));
    other.Close();
    EXPECT_TRUE(outbox.Delete(COutbox::WAITING, id, why)) << why;
    EXPECT_EQ(Files("queue"), std::vector<std::string>{});
}

TEST(OutboxVerdict, EachFailureIsKeptRefusedOrPauses)
{
    // The same failure can lead to different verdicts. A login refused with 535 pauses the queue,
    // while 454 keeps the message for later. Something unsupported pauses at CONNECT, where it
    // would stop every message, but at MESSAGE it moves only that one to Unsent. A connection lost
    // at DISCONNECT still counts as sent, because keeping the message would send it twice.
    struct Case {
        Outcome::Step step;
        int failure;
        int code;
        int status;
        OutboxVerdict verdict;
    } cases[] = {
        {Outcome::NONE, SMTP_FAILURE_NONE, 250, EXIT_SENT, OutboxVerdict::SENT},
        {Outcome::DISCONNECT, SMTP_FAILURE_CLOSED, 0, EXIT_SENT, OutboxVerdict::SENT},
        {Outcome::CONNECT, SMTP_FAILURE_CONNECT, 0, EXIT_UNAVAILABLE, OutboxVerdict::KEEP},
        {Outcome::CONNECT, SMTP_FAILURE_TIMEOUT, 0, EXIT_TEMPFAIL, OutboxVerdict::KEEP},
        {Outcome::CONNECT, SMTP_FAILURE_REPLY, 421, EXIT_TEMPFAIL, OutboxVerdict::KEEP},
        {Outcome::CONNECT, SMTP_FAILURE_TLS, 0, EXIT_UNAVAILABLE, OutboxVerdict::KEEP},
        {Outcome::CONNECT, SMTP_FAILURE_LOGIN, 535, EXIT_NOPERM, OutboxVerdict::PAUSE},
        {Outcome::CONNECT, SMTP_FAILURE_LOGIN, 454, EXIT_TEMPFAIL, OutboxVerdict::KEEP},
        {Outcome::CONNECT, SMTP_FAILURE_UNSUPPORTED, 0, EXIT_UNAVAILABLE, OutboxVerdict::PAUSE},
        {Outcome::LOGIN, SMTP_FAILURE_SETTINGS, 0, EXIT_CONFIG, OutboxVerdict::PAUSE},
        {Outcome::MESSAGE, SMTP_FAILURE_REPLY, 550, EXIT_UNAVAILABLE, OutboxVerdict::UNSENT},
        {Outcome::MESSAGE, SMTP_FAILURE_REPLY, 554, EXIT_UNAVAILABLE, OutboxVerdict::UNSENT},
        {Outcome::MESSAGE, SMTP_FAILURE_REPLY, 451, EXIT_TEMPFAIL, OutboxVerdict::KEEP},
        {Outcome::MESSAGE, SMTP_FAILURE_REPLY, 421, EXIT_TEMPFAIL, OutboxVerdict::KEEP},
        {Outcome::MESSAGE, SMTP_FAILURE_CLOSED, 0, EXIT_TEMPFAIL, OutboxVerdict::KEEP},
        {Outcome::MESSAGE, SMTP_FAILURE_TIMEOUT, 0, EXIT_TEMPFAIL, OutboxVerdict::KEEP},
        {Outcome::MESSAGE, SMTP_FAILURE_UNSUPPORTED, 0, EXIT_UNAVAILABLE, OutboxVerdict::UNSENT},
        {Outcome::BODY, SMTP_FAILURE_MESSAGE, 0, EXIT_TEMPFAIL, OutboxVerdict::KEEP},
    };
    for (const Case& c : cases) {
        Outcome o;
        o.step = c.step;
        o.nFailure = c.failure;
        o.nReplyCode = c.code;
        o.nExitStatus = c.status;
        // The result follows from the exit status: EXIT_TEMPFAIL is temporary, and anything else
        // but EXIT_SENT, such as EXIT_NOPERM or EXIT_CONFIG, is permanent. A row therefore cannot
        // hold a result that contradicts its status.
        o.result = c.status == EXIT_SENT ? Outcome::SENT : c.status == EXIT_TEMPFAIL ? Outcome::TEMPORARY : Outcome::PERMANENT;
        EXPECT_EQ(VerdictOf(o), c.verdict) << "step " << c.step << " failure " << c.failure << " code " << c.code;
    }
}

}  // namespace
