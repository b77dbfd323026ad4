// A message the composer cannot send now: kept in the Outbox on Yes (the composer
// closes), left in the composer on No, kept without a question when the profile says
// so; a refusal for good is never offered to the Outbox.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <filesystem>

#include "mail/outbox.h"
#include "tests/compose/composer.h"
#include "tests/support/fake_smtp_server.h"

using namespace composer;

namespace {

class Keep : public ::testing::Test {
protected:
    void SetUp() override
    {
        testenv::ClearProfile();
        std::filesystem::remove_all(testenv::TempDir() + "/state");
    }
    CWinApp m_app;
};

int FreePort()
{
    FakeSmtpServer gone;  // its port is free again once it goes
    return gone.Port();
}

// Presses the box's Yes or No as it comes; keeps the texts.
class BoxPresser {
public:
    explicit BoxPresser(QMessageBox::StandardButton answer)
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this, answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || !box->button(answer))
                return;
            texts.push_back(box->text().toStdString());
            box->button(answer)->click();
        });
        m_timer.start();
    }
    std::vector<std::string> texts;

private:
    testenv::ExpectQtMessage m_sizeHints{"This plugin does not support propagateSizeHints()"};
    QTimer m_timer;
};

struct Result {
    INT_PTR closed = 0;
    std::vector<std::string> fields;
    std::vector<OutboxEntry> waiting;
};

Result SendAndAnswer(const std::string& profile, QMessageBox::StandardButton answer, std::vector<std::string>* texts)
{
    WriteProfile(profile);
    BoxPresser boxes(answer);
    Result r;
    r.closed = RunComposer([&](CNewMailDlg& dlg) {
        TypeInto(Combo(dlg, IDC_TO), "Ann{TAB}ann@example.org{TAB}Minutes{TAB}Kept for later");
        QTest::mouseClick(Button(dlg, IDOK), Qt::LeftButton);
        if (dlg.GetWidget()->isVisible())
            r.fields = Fields(dlg);
    });
    r.waiting = COutbox().List(COutbox::WAITING);
    if (texts)
        *texts = boxes.texts;
    return r;
}

}  // namespace

TEST_F(Keep, YesKeepsTheMessageAndClosesNoGoesBackToIt)
{
    const std::string profile = "[Options]\nPOS=127.0.0.1:" + std::to_string(FreePort()) + "\nEM=me@example.org\n";
    std::vector<std::string> texts;
    Result no = SendAndAnswer(profile, QMessageBox::No, &texts);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("the connection was refused.\n\nKeep the message in the Outbox?"), std::string::npos)
        << texts[0];
    EXPECT_EQ(no.closed, IDCANCEL);  // still open; the test's Close ended it
    EXPECT_EQ(no.fields, (std::vector<std::string>{"Ann", "ann@example.org", "Minutes", "Kept for later", "Minutes"}));
    EXPECT_TRUE(no.waiting.empty());

    Result yes = SendAndAnswer(profile, QMessageBox::Yes, &texts);
    EXPECT_EQ(yes.closed, IDOK);
    ASSERT_EQ(yes.waiting.size(), 1u);
    EXPECT_EQ(yes.waiting[0].subject, "Minutes");
    ASSERT_EQ(yes.waiting[0].recipients.size(), 1u);
    EXPECT_EQ(yes.waiting[0].recipients[0].address, "ann@example.org");
    EXPECT_NE(yes.waiting[0].note.reason.find("refused"), std::string::npos);
    // In the Outbox now: the composer's draft goes (No's, kept on Close, is still there).
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(testenv::TempDir() + "/state/wendlow/drafts"),
                            std::filesystem::directory_iterator()),
              2);  // one draft and its lock
}

TEST_F(Keep, TheSettingKeepsWithoutAskingAndARefusalForGoodIsNotKept)
{
    std::vector<std::string> texts;
    Result kept = SendAndAnswer("[Options]\nPOS=127.0.0.1:" + std::to_string(FreePort()) +
                                    "\nEM=me@example.org\nKeep%20In%20Outbox=1\n",
                                QMessageBox::Yes, &texts);
    EXPECT_TRUE(texts.empty());
    EXPECT_EQ(kept.closed, IDOK);
    EXPECT_EQ(kept.waiting.size(), 1u);

    std::filesystem::remove_all(testenv::TempDir() + "/state");
    FakeSmtpServer server;
    server.Set("MAIL", FakeSmtpServer::Reply("550 5.7.1 Not from you\r\n"));
    server.Start();
    Result refused = SendAndAnswer("[Options]\nPOS=127.0.0.1:" + std::to_string(server.Port()) +
                                       "\nEM=me@example.org\nKeep%20In%20Outbox=1\n",
                                   QMessageBox::Ok, &texts);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].find("Keep the message in the Outbox?"), std::string::npos) << texts[0];
    EXPECT_TRUE(refused.waiting.empty());
    EXPECT_FALSE(refused.fields.empty());
}
