// The composer filled in from a link, with copies and attachments: every row of the
// mailto table lands in its field; files a link names are shown, marked, refused
// when they are no regular readable file, and go only on the user's own Send; a
// send says what it does on its line and can be given up with Escape.
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QUrl>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QTest>
#include <chrono>
#include <fstream>
#include <sys/stat.h>

#include "mail/mailto.h"
#include "tests/compose/composer.h"
#include "tests/support/fake_smtp_server.h"
#include "tests/support/mailto_cases.h"
#include "tests/support/process.h"

using namespace composer;

namespace {

// gtest builds a new fixture for each test, so each one gets its own CWinApp, made before SetUp
// clears the profile. A test that needs settings has to write its profile after that.
class ComposeRequestTest : public ::testing::Test {
protected:
    void SetUp() override { testenv::ClearProfile(); }
    CWinApp m_app;
};

// The extra text goes straight after the EM line and so stays in the Options section. It must be
// whole lines with their own line end, as in "Close=0\n".
std::string Options(int port, const std::string& more = "")
{
    return "[Options]\nPOS=127.0.0.1:" + std::to_string(port) + "\nEM=me@example.org\n" + more;
}

// Gives the form the address fields show: "a" and "b" become "a, b", and an empty list gives an
// empty string, which is what an untouched field holds.
std::string Joined(const std::vector<std::string>& members)
{
    std::string out;
    for (const std::string& m : members)
        out += (out.empty() ? "" : ", ") + m;
    return out;
}

std::string Text(CNewMailDlg& d, int id) { return Combo(d, id)->currentText().toStdString(); }

// Widgets are found by object name, which is the resource id in decimal. findChild returns null
// when no list has that name, so callers rely on the composer having built it.
QListWidget* Files(CNewMailDlg& d)
{
    return d.GetWidget()->findChild<QListWidget*>(QString::number(IDC_ATTACHMENTS));
}

// Fills the composer as a user does: a field, Tab to the next, and so on.
void Compose(CNewMailDlg& dlg, const std::string& to, const std::string& address, const std::string& subject,
             const std::string& body)
{
    // Only the first field is given focus here. The rest depends on the Tab order To, address,
    // subject, body, so a change in that order puts text in the wrong fields.
    TypeInto(Combo(dlg, IDC_TO), to + "{TAB}" + address + "{TAB}" + subject + "{TAB}" + body);
}

// Fills only the request's fields, the part a link can set. A parse error is recorded as a failure
// but does not stop the test, so the request comes back with whatever was parsed.
ComposeRequest FromLink(const std::string& uri)
{
    ComposeRequest request;
    std::string error;
    EXPECT_TRUE(ParseMailto(uri, request.fields, error)) << error;
    return request;
}

}  // namespace

TEST_F(ComposeRequestTest, EveryRowOfTheMailtoTableLandsInItsField)
{
    e2e::SmtpSink sink;  // nothing may reach it
    ASSERT_GT(sink.Port(), 0);
    WriteProfile(Options(sink.Port()));
    for (const MailtoCase& c : MailtoCases()) {
        SCOPED_TRACE(c.what);
        // The request has to be queued before RunComposer, because that is where the dialog is
        // created and the queued request is taken up.
        CNewMailDlg::QueueRequest(FromLink(c.uri));
        RunComposer([&](CNewMailDlg& dlg) {
            EXPECT_EQ(Text(dlg, IDC_ADDRESS), Joined(c.to));
            EXPECT_EQ(Text(dlg, IDC_CC), Joined(c.cc));
            EXPECT_EQ(Text(dlg, IDC_BCC), Joined(c.bcc));
            // Copies show as soon as there are any.
            EXPECT_EQ(Combo(dlg, IDC_CC)->isVisible(), !c.cc.empty() || !c.bcc.empty());
            EXPECT_EQ(Text(dlg, IDC_SUBJECT), c.subject);
            EXPECT_EQ(Text(dlg, IDC_TO), "");
            EXPECT_EQ(Body(dlg)->toPlainText().toStdString(), c.body);
            // A file the link names is attached, or its line says why it is not.
            for (const std::string& path : c.attachments) {
                // The table's paths need not exist on the machine running the test, so either
                // outcome passes: attached and marked as the link's, or refused by name on the
                // status line. A path dropped in silence fails.
                bool attached = false;
                for (const auto& f : dlg.GetAttachments())
                    attached = attached || (f.path == path && f.bFromLink);
                EXPECT_TRUE(attached || dlg.GetStatusText().find("Not attached: " + path) != std::string::npos)
                    << path << ": " << dlg.GetStatusText();
            }
        });
    }
    EXPECT_FALSE(sink.Connected(1));
}

TEST_F(ComposeRequestTest, FilesALinkNamesAreMarkedAndGoOnlyOnTheUsersOwnSend)
{
    e2e::SmtpSink sink;
    ASSERT_GT(sink.Port(), 0);
    // Close=0 leaves the composer open after a send, so its status line can still be read after
    // the click below.
    WriteProfile(Options(sink.Port(), "Close=0\n"));
    const std::string dir = testenv::TempDir();
    testenv::WriteFile(dir + "/report.txt", "the report\n");
    ::mkfifo((dir + "/fifo").c_str(), 0600);
    // One regular file stands among a device, a FIFO and a missing path. Opening a FIFO to read
    // normally waits for a writer, so a composer that did so before checking the file's type could
    // hang here.
    CNewMailDlg::QueueRequest(FromLink("mailto:ann@example.org?subject=Report&attach=" + dir +
                                       "/report.txt&attach=/dev/zero&attach=" + dir + "/fifo&attach=" + dir +
                                       "/missing"));
    RunComposer([&](CNewMailDlg& dlg) {
        // A failed ASSERT in this lambda leaves only the lambda. RunComposer then still closes the
        // dialog, and the indexing below is never reached with an empty list.
        ASSERT_EQ(dlg.GetAttachments().size(), 1u);
        EXPECT_TRUE(dlg.GetAttachments()[0].bFromLink);
        ASSERT_EQ(Files(dlg)->count(), 1);
        EXPECT_TRUE(Files(dlg)->isVisible());
        // rfind with position 0 can match only at the start, so this tests a prefix and leaves
        // open what the row shows after the file name.
        EXPECT_EQ(Files(dlg)->item(0)->text().toStdString().rfind("[from the link] report.txt", 0), 0u)
            << Files(dlg)->item(0)->text().toStdString();
        std::string line = dlg.GetStatusText();
        for (const char* refused : {"/dev/zero is not a regular file", "/fifo is not a regular file",
                                           "/missing: No such file or directory"})
            EXPECT_NE(line.find(refused), std::string::npos) << line;
        // Enter in a field sends nothing while a link's file is attached.
        TypeInto(Combo(dlg, IDC_SUBJECT), "{ENTER}");
        EXPECT_TRUE(sink.Messages().empty());
        EXPECT_NE(dlg.GetStatusText().find("press Send"), std::string::npos) << dlg.GetStatusText();
        QTest::mouseClick(Button(dlg, IDOK), Qt::LeftButton);
        EXPECT_EQ(dlg.GetStatusText().rfind("Sent to ann@example.org at ", 0), 0u) << dlg.GetStatusText();
    });
    // Counted after the composer has closed: exactly one message means the click sent it and the
    // earlier Enter added none.
    auto messages = sink.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("filename=\"report.txt\""), std::string::npos);
}

TEST_F(ComposeRequestTest, CopiesListsAndRemovedFilesGoAsTheComposerShowsThem)
{
    e2e::SmtpSink sink;
    ASSERT_GT(sink.Port(), 0);
    WriteProfile(Options(sink.Port()));
    const std::string dir = testenv::TempDir();
    testenv::WriteFile(dir + "/a.txt", "a\n");
    testenv::WriteFile(dir + "/b.txt", "b\n");
    ComposeRequest request;
    request.files = {dir + "/a.txt", dir + "/b.txt"};
    CNewMailDlg::QueueRequest(request);
    RunComposer([&](CNewMailDlg& dlg) {
        // Taken before the copy lines appear, to show below that the window grew for them and the
        // body gave up no height.
        QSize before = Body(dlg)->size();
        QTest::mouseClick(Button(dlg, IDC_SHOW_COPIES), Qt::LeftButton);
        EXPECT_TRUE(Combo(dlg, IDC_CC)->isVisible());
        // An editable combo box may pass focus to the line edit inside it, so either the box or a
        // child of it counts.
        QWidget* focus = QApplication::focusWidget();
        EXPECT_TRUE(focus == Combo(dlg, IDC_CC) || Combo(dlg, IDC_CC)->isAncestorOf(focus));
        // The window made room: the message keeps its size.
        EXPECT_EQ(Body(dlg)->size(), before);
        EXPECT_GT(Combo(dlg, IDC_SUBJECT)->geometry().top(), Combo(dlg, IDC_BCC)->geometry().bottom());
        // These keys go to whatever has focus, which is the Cc field after the click above. Tab
        // then leads to Bcc, so the last address is the hidden one.
        keys::Type("Bob Example <bob@example.org>; carl@example.org{TAB}hidden@example.org");
        TypeInto(Combo(dlg, IDC_ADDRESS), "Ann Example <ann@example.org>, dora@example.org");
        // Delete takes the selected file off the list.
        Files(dlg)->setFocus();
        Files(dlg)->setCurrentRow(0);
        keys::Type("{DEL}");
        ASSERT_EQ(dlg.GetAttachments().size(), 1u);
        EXPECT_EQ(dlg.GetAttachments()[0].path, dir + "/b.txt");
        QTest::mouseClick(Button(dlg, IDOK), Qt::LeftButton);
    });
    auto messages = sink.Messages();
    ASSERT_EQ(messages.size(), 1u);
    const std::string& m = messages[0];
    // The + 2 keeps the line end of the last header: with the blank line found at 200, the header
    // is 202 characters long and ends in CRLF. The searches below need a CRLF on both sides, so
    // they match whole lines only.
    std::string header = m.substr(0, m.find("\r\n\r\n") + 2);
    EXPECT_NE(header.find("\r\nTo: Ann Example<ann@example.org>,<dora@example.org>\r\n"), std::string::npos) << header;
    EXPECT_NE(header.find("\r\nCc: Bob Example<bob@example.org>,<carl@example.org>\r\n"), std::string::npos) << header;
    EXPECT_EQ(m.find("hidden@"), std::string::npos);
    EXPECT_EQ(m.find("a.txt"), std::string::npos);
    EXPECT_NE(m.find("filename=\"b.txt\""), std::string::npos);
    // The envelope must name all five recipients, the Bcc one included, though the message itself
    // may not mention that one.
    for (const char* rcpt : {"ann@", "dora@", "bob@", "carl@", "hidden@"})
        EXPECT_NE(sink.Envelope(1).find(rcpt), std::string::npos) << sink.Envelope(1);
}

TEST_F(ComposeRequestTest, AddressesAreCheckedBeforeAnythingConnects)
{
    e2e::SmtpSink sink;
    ASSERT_GT(sink.Port(), 0);
    WriteProfile(Options(sink.Port()));
    // Must exist before the click on Send: a message box runs its own event loop, and the click
    // would not return until something answered it.
    BoxAnswerer boxes;
    struct Row {
        const char* address;
        const char* cc;
        const char* says;
    } rows[] = {
        {"", "", "A recipient's address is empty."},
        {"ann@example.org", "Bob <>", "\"Bob <>\" is not an address."},
        {"ann@example.org, Eve Example", "", "may not hold"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address);
        // Emptied for each row, so that the count of one box below belongs to this row alone.
        boxes.texts.clear();
        RunComposer([&](CNewMailDlg& dlg) {
            dlg.m_comboAddress.SetWindowText(row.address);
            dlg.ShowCopyLines();
            dlg.m_comboCc.SetWindowText(row.cc);
            QTest::mouseClick(Button(dlg, IDOK), Qt::LeftButton);
        });
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_NE(boxes.texts[0].find(row.says), std::string::npos) << boxes.texts[0];
    }
    EXPECT_FALSE(sink.Connected(1));
}

TEST_F(ComposeRequestTest, EscapeGivesUpASendThatWaitsAndTheComposerStays)
{
    FakeSmtpServer server;
    ASSERT_TRUE(server.Listening());
    // The server answers the steps before DATA and then says nothing, which holds the send in its
    // wait until something ends it.
    server.Set("DATA", FakeSmtpServer::Silence());
    server.Start();
    WriteProfile(Options(server.Port()));
    BoxAnswerer boxes;
    std::string during, after;
    std::chrono::steady_clock::duration took{};
    RunComposer([&](CNewMailDlg& dlg) {
        Compose(dlg, "Ann", "ann@example.org", "Notes", "text");
        // Pressed while the send waits for DATA's answer.
        QTimer::singleShot(300, [&] {
            // This runs inside the click below, which returns only when the send is over. The
            // timer is therefore set before the click, and it fires only if the send handles
            // events while it waits.
            during = dlg.GetStatusText();
            EXPECT_FALSE(Button(dlg, IDOK)->isEnabled());
            QTest::keyClick(dlg.GetWidget(), Qt::Key_Escape);
        });
        auto start = std::chrono::steady_clock::now();
        QTest::mouseClick(Button(dlg, IDOK), Qt::LeftButton);
        took = std::chrono::steady_clock::now() - start;
        after = dlg.GetStatusText();
        // With no send running, Escape closes the composer. Here the same key may end only the
        // send, leaving the window open and Send enabled again.
        EXPECT_TRUE(dlg.GetWidget()->isVisible());
        EXPECT_TRUE(Button(dlg, IDOK)->isEnabled());
    });
    server.Join();
    EXPECT_EQ(during, "Connecting to 127.0.0.1:" + std::to_string(server.Port()) + "...");
    EXPECT_EQ(after, "The send was cancelled; nothing was delivered.");
    EXPECT_TRUE(boxes.texts.empty());
    // Escape comes after about 0.3 seconds. The wide limit allows for a slow machine but still
    // fails if the key does not cut the wait short.
    EXPECT_LT(took, std::chrono::seconds(10));
}

TEST_F(ComposeRequestTest, ANamePickedFromToFillsTheAddressLastSentToUnderIt)
{
    e2e::SmtpSink sink;
    ASSERT_GT(sink.Port(), 0);
    WriteProfile(Options(sink.Port()));
    RunComposer([&](CNewMailDlg& dlg) {
        Compose(dlg, "Ann Example", "ann.work@example.org", "S", "x");
        QTest::mouseClick(Button(dlg, IDOK), Qt::LeftButton);
    });
    // This is a new dialog, so the name and its address must have been stored outside the first
    // one when it sent.
    RunComposer([&](CNewMailDlg& dlg) {
        // "An" completes to the name; leaving the field fills the address.
        TypeInto(Combo(dlg, IDC_TO), "An{TAB}");
        EXPECT_EQ(Text(dlg, IDC_TO), "Ann Example");
        EXPECT_EQ(Text(dlg, IDC_ADDRESS), "ann.work@example.org");
    });
}

TEST_F(ComposeRequestTest, TheBodyTakesTheGrowthAndTheTemplatesSizeIsTheLeast)
{
    RunComposer([&](CNewMailDlg& dlg) {
        QWidget* w = dlg.GetWidget();
        QSize least = w->size(), body = Body(dlg)->size();
        // The gap under the Send button must stay the same. If the window is 400 high and the
        // button's bottom is 389, the gap is 11; at 600 high the bottom must be 589.
        int below = least.height() - Button(dlg, IDOK)->geometry().bottom();
        EXPECT_EQ(w->minimumSize(), least);
        w->resize(least + QSize(120, 200));
        // Lets pending layout and resize events run before anything is measured.
        QApplication::processEvents();
        EXPECT_EQ(Body(dlg)->size(), body + QSize(120, 200));
        EXPECT_EQ(w->height() - Button(dlg, IDOK)->geometry().bottom(), below);
        EXPECT_EQ(Combo(dlg, IDC_SUBJECT)->width(), Combo(dlg, IDC_TO)->width());
    });
}

TEST_F(ComposeRequestTest, FilesDroppedOnTheMessageAreAttachedAndNoneIsTakenAsText)
{
    const std::string dir = testenv::TempDir();
    testenv::WriteFile(dir + "/dropped.txt", "x\n");
    RunComposer([&](CNewMailDlg& dlg) {
        // A plain text edit is a scroll area, and drops on it arrive at its viewport, so the
        // events are sent there.
        QWidget* target = Body(dlg)->viewport();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir + "/dropped.txt")),
                      QUrl::fromLocalFile(QStringLiteral("/dev/null"))});
        QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        // The drop as a whole is accepted even though one of its two files is refused; the refusal
        // shows on the status line.
        EXPECT_TRUE(drop.isAccepted());
        ASSERT_EQ(dlg.GetAttachments().size(), 1u);
        EXPECT_EQ(dlg.GetAttachments()[0].path, dir + "/dropped.txt");
        EXPECT_FALSE(dlg.GetAttachments()[0].bFromLink);
        EXPECT_NE(dlg.GetStatusText().find("/dev/null is not a regular file"), std::string::npos) << dlg.GetStatusText();
        // The text edit's own drop handling would insert the URLs as text, so an empty body shows
        // that the composer took the drop first.
        EXPECT_EQ(Body(dlg)->toPlainText().toStdString(), "");
    });
}
