// The resident program's Outbox: what the notifications and the icon's tooltip say
// when a message is kept, when Send Now sends one and another is refused for good,
// and when a refused login pauses the Outbox.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <filesystem>

#include "mail/outbox.h"
#include "platform/notify.h"
#include "platform/winapp.h"
#include "tests/support/process.h"
#include "tests/support/test_certs.h"
#include "tests/support/test_env.h"
#include "tests/tray/fake_tray.h"
#include "tray/main_frame.h"

namespace {

struct Notice {
    UINT slot;
    std::string summary, body;
    bool close;
};

// Makes OnSendNow public, so that a test can call it directly and look at the outcome when it
// returns.
class Frame : public CMainFrame {
public:
    using CMainFrame::OnSendNow;
};

// tray sets its handler while the fixture is constructed, before SetUp creates the frame, so the
// add made in OnCreate is already recorded.
class OutboxRuns : public ::testing::Test {
protected:
    void SetUp() override
    {
        testenv::ClearProfile();
        // The tests of one program share these folders; a message left waiting by one test would
        // be counted in the next.
        std::filesystem::remove_all(testenv::TempDir() + "/state");
        platform::SetDesktopNotificationHandler(
            [this](UINT slot, const std::string& s, const std::string& b, bool close) { notices.push_back({slot, s, b, close}); });
        frame = new Frame;
        ASSERT_TRUE(frame->Create(nullptr, "Wendlow"));
        frame->StartOutbox();
    }
    void TearDown() override
    {
        if (IsWindow(frame->m_hWnd))
            frame->DestroyWindow();
        // The handler captures this fixture, so it must go before the fixture does, but after the
        // window that could still notify through it.
        platform::SetDesktopNotificationHandler(nullptr);
    }
    // The last tooltip the icon was given.
    std::string Tooltip() const
    {
        std::string tip;
        // Requests without NIF_TIP are passed over, and a later tip replaces an earlier one; with
        // none at all the result is empty.
        for (const auto& r : tray.requests)
            if (r.data.uFlags & NIF_TIP)
                tip = r.data.szTip;
        return tip;
    }
    bool Told(const std::string& summary) const
    {
        // Looks through the whole history, so a text once told stays told: a wait has to name a
        // text not seen before.
        for (const Notice& n : notices)
            if (!n.close && n.summary == summary)
                return true;
        return false;
    }

    CWinApp app;
    FakeTray tray;
    Frame* frame = nullptr;
    std::vector<Notice> notices;
};

void WriteProfile(const std::string& options)
{
    std::filesystem::create_directories(testenv::ConfigHome() + "/Corvane");
    testenv::WriteFile(testenv::ConfigHome() + "/Corvane/Wendlow.conf", "[Options]\nEM=me@example.org\n" + options);
}

// Writes to the queue through a COutbox of its own, so the frame learns of it only from its folder
// watch. A failed ASSERT_TRUE leaves this function, not the test.
void Keep(const std::string& to, const std::string& subject)
{
    Submission s;
    s.SetReturnPath("me@example.org");
    s.AddRecipient(RecipientKind::TO, to);
    s.subject = subject;
    s.body = TextBody("text\n");
    std::string id, error;
    ASSERT_TRUE(COutbox().Keep(s, "the connection was refused", id, error)) << error;
}

}  // namespace

TEST_F(OutboxRuns, AKeptMessageIsToldAndSendNowTellsWhatWentAndWhatWasRefused)
{
    e2e::SmtpSink sink({"refused@example.org=550 5.1.1 No such mailbox"});
    ASSERT_GT(sink.Port(), 0);
    WriteProfile("POS=127.0.0.1:" + std::to_string(sink.Port()) + "\n");
    EXPECT_EQ(Tooltip(), "Wendlow");
    Keep("ann@example.org", "Minutes");
    // Seen through the folder's watch, as a message kept by wendlow-sendmail is.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Told("1 message waiting to be sent"); }, 5000));
    EXPECT_EQ(Tooltip(), "Wendlow: 1 message waiting to be sent");
    Keep("refused@example.org", "Figures");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Told("2 messages waiting to be sent"); }, 5000));
    // Each count in the one slot: the desktop replaces it.
    EXPECT_EQ(notices[0].slot, notices[1].slot);

    // One message goes and the other is refused, so the run reports one sent, one UNSENT and
    // nothing waiting; that last count brings back the plain tooltip.
    frame->OnSendNow();
    EXPECT_EQ(sink.Messages().size(), 1u);
    EXPECT_TRUE(Told("Sent 1 message from the Outbox"));
    EXPECT_TRUE(Told("Could not send 'Figures' to refused@example.org: 550:SMTP Server Error 550 5.1.1 No such mailbox"))
        << notices.back().summary;
    EXPECT_EQ(Tooltip(), "Wendlow");
}

TEST_F(OutboxRuns, ARefusedPasswordPausesTheOutboxAndSaysSo)
{
    const std::string certs = testenv::TestCertificates();
    e2e::SmtpSink sink({"--tls=starttls", "--cert=" + certs + "/server", "--login=ann:right"});
    ASSERT_GT(sink.Port(), 0);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + testenv::TempDir() + "/no-bus").c_str(), 1);
    // The sink accepts ann with the password "right", but the command prints "wrong".
    WriteProfile("POS=127.0.0.1:" + std::to_string(sink.Port()) + "\nSecurity=1\nUser=ann\nPassword%20Command=echo wrong\n");
    Keep("ann@example.org", "Minutes");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Told("1 message waiting to be sent"); }, 5000));
    frame->OnSendNow();
    EXPECT_TRUE(Told("The Post Server refused the password"));
    EXPECT_TRUE(COutbox().GetState().bPaused);
    // The refused login leaves the message in the queue, so it still counts as 1 waiting; while
    // paused, RefreshOutbox sets no timer.
    EXPECT_EQ(Tooltip(), "Wendlow: Outbox paused, 1 message waiting to be sent");
    EXPECT_TRUE(sink.Messages().empty());
}
