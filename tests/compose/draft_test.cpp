// Drafts: the file's form, the lock that tells an open composer's draft from a gone
// one's, and the composer that keeps typed text on Close or Escape and offers it to
// the next composer.
#include <gtest/gtest.h>

#include <QLabel>
#include <filesystem>

#include "compose/draft.h"
#include "tests/compose/composer.h"
#include "tests/support/process.h"

using namespace composer;

namespace {

std::string DraftFolder() { return testenv::TempDir() + "/state/wendlow/drafts"; }

std::vector<std::string> DraftFiles()
{
    std::vector<std::string> names;
    if (std::filesystem::exists(DraftFolder()))
        for (const auto& e : std::filesystem::directory_iterator(DraftFolder()))
            if (e.path().extension() == ".draft")
                names.push_back(e.path().string());
    return names;
}

CDraft ReadDraft(const std::string& path)
{
    CDraft d;
    EXPECT_TRUE(d.Parse(testenv::ReadFile(path))) << path;
    return d;
}

class Drafts : public ::testing::Test {
protected:
    void SetUp() override
    {
        testenv::ClearProfile();
        std::filesystem::remove_all(DraftFolder());
    }
    CWinApp m_app;
};

QLabel* DraftLine(CNewMailDlg& d) { return d.GetWidget()->findChild<QLabel*>(QString::number(IDC_DRAFT_TEXT)); }

}  // namespace

TEST(DraftForm, KeepsEveryFieldAsItWasAndRefusesWhatIsNotWhole)
{
    CDraft d;
    d.Set("To", "Ann");
    d.Set("Body", "line one\nSubject 3\nabc\n\n");  // looks like a record; is text
    d.Add("Attachment", "/tmp/a b.pdf");
    d.Add("Attachment", "/tmp/c.txt");
    d.Add("Later-Field", "");
    std::string bytes = d.Serialize();
    CDraft back;
    ASSERT_TRUE(back.Parse(bytes));
    EXPECT_EQ(back.m_fields, d.m_fields);
    EXPECT_EQ(back.GetAll("Attachment"), (std::vector<std::string>{"/tmp/a b.pdf", "/tmp/c.txt"}));
    back.Set("Attachment", "/tmp/only");
    EXPECT_EQ(back.GetAll("Attachment"), std::vector<std::string>{"/tmp/only"});

    const std::vector<std::string> broken = {
        "",
        "Some other file\n",
        bytes.substr(0, bytes.size() - 1),          // cut short
        "Wendlow draft 1\nTo 9\nAnn\n",              // length past the end
        "Wendlow draft 1\nTo x\nAnn\n",              // no length
        "Wendlow draft 1\nTo 2\nAnn\n",              // no line end after the value
        "Wendlow draft 1\n 3\nAnn\n",                // no name
    };
    for (const std::string& b : broken) {
        CDraft r;
        EXPECT_FALSE(r.Parse(b)) << b;
        EXPECT_TRUE(r.m_fields.empty());
    }
}

TEST_F(Drafts, AnOpenComposersDraftIsNotOfferedAndAGoneOnesIs)
{
    CDraft d;
    d.Set("Body", "text");
    CDraftFile open;
    ASSERT_TRUE(open.Save(d));
    CDraftFile other;
    CDraft offered;
    EXPECT_FALSE(CDraftFile::TakeKept(other, offered));
    open.Keep();  // as a close or the kernel after a crash
    ASSERT_TRUE(CDraftFile::TakeKept(other, offered));
    EXPECT_EQ(offered.Get("Body"), "text");
    // Offered to one composer, it is held from the next.
    CDraftFile third;
    EXPECT_FALSE(CDraftFile::TakeKept(third, offered));
    // A foreign file in the folder is passed over and left alone.
    testenv::WriteFile(DraftFolder() + "/foreign.draft", "not a draft");
    other.Remove();
    EXPECT_FALSE(CDraftFile::TakeKept(third, offered));
    EXPECT_TRUE(std::filesystem::exists(DraftFolder() + "/foreign.draft"));
}

TEST_F(Drafts, EscapeKeepsTypedTextAndTheNextComposerRestoresIt)
{
    INT_PTR result = RunComposer([](CNewMailDlg& dlg) {
        EXPECT_FALSE(DraftLine(dlg)->isVisible());
        TypeInto(Combo(dlg, IDC_TO), "Ann{TAB}ann@example.org{TAB}Long letter{TAB}Dear Ann,{ENTER}all of it");
        // Saved a moment later, without any close.
        EXPECT_TRUE(QTest::qWaitFor([] { return DraftFiles().size() == 1; }, 5000));
        ASSERT_EQ(DraftFiles().size(), 1u);
        EXPECT_TRUE(QTest::qWaitFor([] { return ReadDraft(DraftFiles()[0]).Get("Body") == "Dear Ann,\r\nall of it"; }, 5000));
        keys::Type("!");
        QTest::keyClick(Body(dlg), Qt::Key_Escape);  // before the timer: the close saves
    });
    EXPECT_EQ(result, IDCANCEL);
    ASSERT_EQ(DraftFiles().size(), 1u);
    CDraft kept = ReadDraft(DraftFiles()[0]);
    EXPECT_EQ(kept.Get("To"), "Ann");
    EXPECT_EQ(kept.Get("Address"), "ann@example.org");
    EXPECT_EQ(kept.Get("Subject"), "Long letter");
    EXPECT_EQ(kept.Get("Body"), "Dear Ann,\r\nall of it!");  // the field's own line ends

    RunComposer([](CNewMailDlg& dlg) {
        // The offer stands beside a new message, which can be typed at once.
        ASSERT_TRUE(DraftLine(dlg)->isVisible());
        EXPECT_NE(DraftLine(dlg)->text().toStdString().find(": Long letter"), std::string::npos);
        EXPECT_EQ(QApplication::focusWidget(), Combo(dlg, IDC_TO));
        EXPECT_LE(Body(dlg)->geometry().bottom(), DraftLine(dlg)->geometry().top());
        EXPECT_EQ(Button(dlg, IDC_DRAFT_RESTORE)->accessibleName().toStdString(), "Restore");
        QTest::mouseClick(Button(dlg, IDC_DRAFT_RESTORE), Qt::LeftButton);
        EXPECT_EQ(Fields(dlg), (std::vector<std::string>{"Ann", "ann@example.org", "Long letter", "Dear Ann,\nall of it!",
                                                         "Long letter"}));
        EXPECT_FALSE(DraftLine(dlg)->isVisible());
        EXPECT_FALSE(Button(dlg, IDC_DRAFT_RESTORE)->isVisible());
    });
    // Closed again: still the one draft, now the restoring composer's.
    ASSERT_EQ(DraftFiles().size(), 1u);
    EXPECT_EQ(ReadDraft(DraftFiles()[0]).Get("Body"), "Dear Ann,\r\nall of it!");
}

TEST_F(Drafts, DiscardRemovesTheOfferAndAnEmptyComposerKeepsNothing)
{
    CDraft first, second;
    first.Set("Subject", "older");
    second.Set("Subject", "newer");
    CDraftFile a, b;
    ASSERT_TRUE(a.Save(first));
    ASSERT_TRUE(b.Save(second));
    std::filesystem::last_write_time(DraftFolder() + "/" + a.Id() + ".draft",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(30));
    a.Keep();
    b.Keep();
    RunComposer([](CNewMailDlg& dlg) {
        // The newest first; the older one after the first is discarded.
        EXPECT_NE(DraftLine(dlg)->text().toStdString().find("newer"), std::string::npos);
        QTest::mouseClick(Button(dlg, IDC_DRAFT_DISCARD), Qt::LeftButton);
        ASSERT_TRUE(DraftLine(dlg)->isVisible());
        EXPECT_NE(DraftLine(dlg)->text().toStdString().find("older"), std::string::npos);
        QTest::mouseClick(Button(dlg, IDC_DRAFT_DISCARD), Qt::LeftButton);
        EXPECT_FALSE(DraftLine(dlg)->isVisible());
        // A recipient alone is no typed text.
        TypeInto(Combo(dlg, IDC_TO), "Ann");
    });
    EXPECT_TRUE(DraftFiles().empty());
}

TEST_F(Drafts, ASendRemovesTheDraftAndTheSentFieldsAreNoneLater)
{
    e2e::SmtpSink sink;
    ASSERT_GT(sink.Port(), 0);
    WriteProfile("[Options]\nPOS=127.0.0.1:" + std::to_string(sink.Port()) + "\nEM=me@example.org\nClose=0\n");
    RunComposer([](CNewMailDlg& dlg) {
        TypeInto(Combo(dlg, IDC_TO), "Ann{TAB}ann@example.org{TAB}Report{TAB}Figures");
        EXPECT_TRUE(QTest::qWaitFor([] { return DraftFiles().size() == 1; }, 5000));
        QTest::mouseClick(Button(dlg, IDOK), Qt::LeftButton);
        EXPECT_TRUE(DraftFiles().empty());
        // Left open after the send, as the profile asks: what went is not kept on Close.
    });
    EXPECT_EQ(sink.Messages().size(), 1u);
    EXPECT_TRUE(DraftFiles().empty());
}
