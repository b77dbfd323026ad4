// The Outbox window over a real Outbox: what it lists of waiting and Unsent messages,
// and its buttons; the words the desktop is told.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>

#include "outbox/outbox_dlg.h"
#include "outbox/outbox_notices.h"
#include "platform/winapp.h"
#include "res/rc/outbox.h"
#include "tests/support/fake_smtp_server.h"
#include "tests/support/process.h"
#include "tests/support/test_env.h"

namespace {

// Checks the texts shown to the desktop as plain strings, and runs the Outbox window against
// messages kept in a real outbox. Messages are kept before the window is built, because each body
// expects its rows as soon as it starts. The body runs inside the dialog's own modal loop, clicks
// real buttons and reads the lists back. The messages outlive the object that kept them, so a
// fresh COutbox can confirm afterwards what the window did. Profile and state folder are emptied
// before each test, so the counts start from nothing.
class OutboxWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        testenv::ClearProfile();
        std::filesystem::remove_all(testenv::TempDir() + "/state");
    }
    CWinApp m_app;
};

// The options go in as they stand, so the caller supplies one KEY=value per line with its line
// end.
void WriteProfile(const std::string& options)
{
    std::filesystem::create_directories(testenv::ConfigHome() + "/Corvane");
    testenv::WriteFile(testenv::ConfigHome() + "/Corvane/Wendlow.conf", "[Options]\n" + options);
}

Submission Message(const std::string& to, const std::string& subject)
{
    Submission s;
    s.SetReturnPath("me@example.org");
    s.AddRecipient(RecipientKind::TO, to);
    s.subject = subject;
    s.body = TextBody("text\n");
    return s;
}

// A failed ASSERT here leaves only this helper; the calling test goes on and notices the missing
// row by its own count.
void KeepOne(const std::string& to, const std::string& subject, const std::string& reason)
{
    std::string id, error;
    ASSERT_TRUE(COutbox().Keep(Message(to, subject), reason, id, error)) << error;
}

// Controls carry their resource number in decimal as object name. findChild gives null when the
// number or the widget type does not match.
QTreeWidget* List(COutboxDlg& d, int id) { return d.GetWidget()->findChild<QTreeWidget*>(QString::number(id)); }
QPushButton* Button(COutboxDlg& d, int id) { return d.GetWidget()->findChild<QPushButton*>(QString::number(id)); }

// The row must exist, since topLevelItem returns null outside the list; callers assert the count
// first.
std::vector<std::string> Row(QTreeWidget* list, int row)
{
    std::vector<std::string> cells;
    for (int c = 0; c < list->columnCount(); ++c)
        cells.push_back(list->topLevelItem(row)->text(c).toStdString());
    return cells;
}

// The zero timer fires once DoModal runs its event loop, and capturing by reference holds because
// DoModal blocks until the dialog ends. An ASSERT failing in the body returns from the body only,
// so EndDialog is still reached and the test cannot hang there.
void RunWindow(const std::function<void(COutboxDlg&)>& body)
{
    COutboxDlg dlg;
    QTimer::singleShot(0, qApp, [&] {
        EXPECT_TRUE(QTest::qWaitForWindowActive(dlg.GetWidget()));
        body(dlg);
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
}

}  // namespace

TEST(OutboxWords, WhatTheDesktopIsTold)
{
    EXPECT_EQ(WaitingText(1), "1 message waiting to be sent");
    EXPECT_EQ(WaitingText(3), "3 messages waiting to be sent");
    EXPECT_EQ(SentText(1), "Sent 1 message from the Outbox");
    EXPECT_EQ(SentText(12), "Sent 12 messages from the Outbox");
    // The line break inside the reply becomes a space and the one at its end is dropped, which
    // leaves a single line.
    EXPECT_EQ(FailedText("Minutes", "ann@example.org", "550:SMTP Server Error\n550 5.1.1 no such user\n"),
              "Could not send 'Minutes' to ann@example.org: 550:SMTP Server Error 550 5.1.1 no such user");
    EXPECT_EQ(TooltipText(0, false), "Wendlow");
    EXPECT_EQ(TooltipText(2, false), "Wendlow: 2 messages waiting to be sent");
    EXPECT_EQ(TooltipText(2, true), "Wendlow: Outbox paused, 2 messages waiting to be sent");
    // Worded as in the case above, this count gives 61 characters, two under the limit.
    EXPECT_LE(TooltipText(123456789, true).size(), 63u);  // the record's room
    std::time_t now = 1798950000;  // 3 Jan 2027, 04:20 UTC
    // The expected clock times are UTC, so the zone is fixed first; tzset makes the C library take
    // up the changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(ShortTime(now - 60, now), "04:19");
    // Exactly a day earlier has the same clock time, so the date has to appear; a minute earlier,
    // on the same day, the time is enough.
    EXPECT_EQ(ShortTime(now - 86400, now), "2 Jan 04:20");
    EXPECT_EQ(ShortTime(0, now), "");
}

TEST_F(OutboxWindow, ListsWhatWaitsWithItsReasonAndDeletesTheChosenOne)
{
    // Two lines on purpose: the list is expected to show only the second.
    KeepOne("ann@example.org", "Minutes", "Unable to Connect to the Server.\nthe connection was refused.");
    KeepOne("bob@example.org", "Figures", "421 4.3.2 Try later");
    RunWindow([](COutboxDlg& dlg) {
        QTreeWidget* waiting = List(dlg, IDC_OUTBOX_WAITING);
        ASSERT_EQ(waiting->topLevelItemCount(), 2);
        EXPECT_EQ(waiting->headerItem()->text(0).toStdString(), "To");
        EXPECT_EQ(waiting->accessibleName().toStdString(), "Waiting to be sent");
        std::vector<std::string> first = Row(waiting, 0);
        EXPECT_EQ(first[0], "ann@example.org");
        EXPECT_EQ(first[1], "Minutes");
        EXPECT_FALSE(first[2].empty());  // kept at
        EXPECT_FALSE(first[3].empty());  // next try
        EXPECT_EQ(first[4], "the connection was refused.");  // what befell this one
        auto* status = dlg.GetWidget()->findChild<QLabel*>(QString::number(IDC_OUTBOX_STATUS));
        EXPECT_EQ(status->text().toStdString().rfind("2 messages waiting to be sent, next try at ", 0), 0u)
            << status->text().toStdString();
        EXPECT_FALSE(Button(dlg, IDC_OUTBOX_SEND_AGAIN)->isEnabled());  // nothing Unsent

        waiting->topLevelItem(1)->setSelected(true);
        QTest::mouseClick(Button(dlg, IDC_OUTBOX_DELETE), Qt::LeftButton);
        ASSERT_EQ(waiting->topLevelItemCount(), 1);
        EXPECT_EQ(Row(waiting, 0)[1], "Minutes");
    });
    // Asked of a new COutbox, so the deletion must have reached the store and not just the list.
    EXPECT_EQ(COutbox().CountWaiting(), 1u);
}

TEST_F(OutboxWindow, SendNowSendsAndARefusedOneMovesToUnsentWithTheReply)
{
    // The entry pairs a recipient with the reply it gets. The sink has to exist before the profile
    // is written, as its port goes into it.
    e2e::SmtpSink sink({"refused@example.org=550 5.1.1 No such mailbox"});
    ASSERT_GT(sink.Port(), 0);
    WriteProfile("POS=127.0.0.1:" + std::to_string(sink.Port()) + "\nEM=me@example.org\n");
    KeepOne("ann@example.org", "Minutes", "refused");
    KeepOne("refused@example.org", "Figures", "refused");
    RunWindow([&](COutboxDlg& dlg) {
        QTreeWidget* waiting = List(dlg, IDC_OUTBOX_WAITING);
        QTreeWidget* unsent = List(dlg, IDC_OUTBOX_UNSENT);
        ASSERT_EQ(waiting->topLevelItemCount(), 2);
        // Without a main window the window runs the Outbox itself.
        QTest::mouseClick(Button(dlg, IDC_OUTBOX_SEND_NOW), Qt::LeftButton);
        // Read straight after the click, with no waiting: the whole run has to finish before the
        // click returns.
        EXPECT_EQ(waiting->topLevelItemCount(), 0);
        EXPECT_FALSE(Button(dlg, IDC_OUTBOX_SEND_NOW)->isEnabled());
        ASSERT_EQ(unsent->topLevelItemCount(), 1);
        std::vector<std::string> row = Row(unsent, 0);
        EXPECT_EQ(row[0], "refused@example.org");
        EXPECT_EQ(row[1], "Figures");
        // The server's reply replaces the reason given to KeepOne.
        EXPECT_EQ(row[3], "550 5.1.1 No such mailbox");
        // Back to the waiting ones on Send Again; Remove takes an Unsent one away.
        unsent->topLevelItem(0)->setSelected(true);
        QTest::mouseClick(Button(dlg, IDC_OUTBOX_SEND_AGAIN), Qt::LeftButton);
        EXPECT_EQ(unsent->topLevelItemCount(), 0);
        EXPECT_EQ(waiting->topLevelItemCount(), 1);
    });
    EXPECT_EQ(sink.Messages().size(), 1u);
}
