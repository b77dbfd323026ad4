/*
 * Drives the Post Server prompt with Qt key and mouse events and checks the result of DoModal, the
 * message boxes raised and what ends up under Options/POS. A test passes its steps to Run, which
 * queues them on a zero timer and then enters DoModal, so they run inside the dialog's own event
 * loop. If the steps leave the prompt open, Run ends it with -2, and the tests read that result as
 * "still open". The fixture empties the profile before a test starts and records the boxes while
 * it runs.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "options/post_server_dlg.h"
#include "platform/profile.h"
#include "platform/winapp.h"
#include "tests/support/message_boxes.h"
#include "tests/support/test_env.h"

namespace {

// Given as the default when reading, so an entry that is absent can be told from one that is
// stored empty.
constexpr const char* kMissing = "<missing>";

using testenv::Box;

class PostServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.SetRegistryKey("Corvane");
        testenv::ClearProfile();
    }
    // A box takes the focus while it is up; the prompt must take it back.
    testenv::MessageBoxCapture capture{[](const Box&) {
        // After Return in the field the focus would otherwise still be there, and the focus check
        // would pass even if the prompt never set it again.
        if (QWidget* w = QApplication::activeModalWidget())
            if (QWidget* f = w->focusWidget())
                f->clearFocus();
    }};
    std::string Stored() { return app.GetProfileString("Options", "POS", kMissing); }
    // Runs the prompt; the steps run once it is up.
    INT_PTR Run(std::function<void(QDialog*, QLineEdit*)> steps)
    {
        CPostServerDlg dlg;
        // The timer can fire only once DoModal runs its event loop, by which time the dialog has
        // its widget. The references stay good because DoModal returns after the steps are done.
        QTimer::singleShot(0, [&] {
            auto* w = qobject_cast<QDialog*>(dlg.GetWidget());
            ASSERT_NE(w, nullptr);
            auto* edit = w->findChild<QLineEdit*>("1027");
            ASSERT_NE(edit, nullptr);
            steps(w, edit);
            // If the steps closed the prompt, its own result must stand. -2 is neither IDOK nor
            // IDCANCEL, so a forced end cannot be taken for a choice.
            if (dlg.GetWidget() && dlg.GetWidget()->isVisible())
                dlg.EndDialog(-2);  // a step left it open: end the run
        });
        return dlg.DoModal();
    }
    CWinApp app;
};

// Buttons carry their dialog id as object name: "1" is OK, "2" is Cancel.
QPushButton* Button(QDialog* w, const char* id) { return w->findChild<QPushButton*>(id); }

}  // namespace

TEST_F(PostServerTest, OpensEmptyTopmostAndApplicationModalWithItsTexts)
{
    INT_PTR r = Run([](QDialog* w, QLineEdit* edit) {
        EXPECT_EQ(w->windowTitle().toStdString(), "Post Server");
        EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(w->windowModality(), Qt::ApplicationModal);
        EXPECT_TRUE(edit->text().isEmpty());
        EXPECT_EQ(w->focusWidget(), edit);
        QStringList labels;
        for (QLabel* l : w->findChildren<QLabel*>())
            labels << l->text();
        EXPECT_TRUE(labels.contains("Please enter the address of your &Post Server:"));
        EXPECT_EQ(Button(w, "1")->text().toStdString(), "&OK");
        EXPECT_FALSE(w->windowIcon().isNull());  // the program's, as every window without one of its own
        EXPECT_TRUE(Button(w, "1")->isDefault());
        EXPECT_EQ(Button(w, "2")->text().toStdString(), "&Cancel");
    });
    EXPECT_EQ(r, -2);
}

TEST_F(PostServerTest, OkWithAnEmptyFieldWarnsEveryTimeAndStoresNothing)
{
    INT_PTR r = Run([](QDialog* w, QLineEdit* edit) {
        // Return presses OK as the default button. This try and the click below give the two boxes
        // counted later; the third try has text and passes.
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(w->focusWidget(), edit);  // back to the field after the box
        QTest::mouseClick(Button(w, "1"), Qt::LeftButton);
        EXPECT_TRUE(w->isVisible());
        QTest::keyClicks(edit, "mail.example.org");
        QTest::keyClick(edit, Qt::Key_Return);
    });
    EXPECT_EQ(r, IDOK);
    ASSERT_EQ(capture.boxes.size(), 2u);
    for (const Box& b : capture.boxes) {
        EXPECT_EQ(b.text, "You must enter the address of your Post Server for Wendlow to work.");
        EXPECT_EQ(b.type & MB_ICONMASK, MB_ICONEXCLAMATION);
    }
    EXPECT_EQ(Stored(), "mail.example.org");
}

TEST_F(PostServerTest, AnAddressIsStoredAsTypedAndAMalformedOneIsRefusedWithItsReason)
{
    // Blanks around it are the send's to trim; the text is stored as typed.
    for (const char* typed : {" smtp.example.org ", "smtp.example.org:587", "[::1]:2525", "Åsa.example"}) {
        // Cleared for each address, so one that was not stored reads as missing instead of as its
        // predecessor.
        testenv::ClearProfile();
        INT_PTR r = Run([&](QDialog* w, QLineEdit* edit) {
            edit->setText(QString::fromUtf8(typed));
            QTest::mouseClick(Button(w, "1"), Qt::LeftButton);
        });
        EXPECT_EQ(r, IDOK) << typed;
        EXPECT_EQ(Stored(), typed);
    }
    EXPECT_TRUE(capture.boxes.empty());

    // 0 and 65536 lie just outside the port range. The first text breaks both rules and must get
    // the reason about blanks, so that one takes precedence; blanks alone get the port's.
    const std::pair<const char*, const char*> refused[] = {
        {"smtp example org:99999", "A host name has no blanks inside."},
        {"Åsa's server", "A host name has no blanks inside."},
        {"   ", "A port is a number from 1 to 65535, after a colon."},
        {"smtp.example.org:0", "A port is a number from 1 to 65535, after a colon."},
        {"smtp.example.org:65536", "A port is a number from 1 to 65535, after a colon."},
        {"smtp.example.org:", "A port is a number from 1 to 65535, after a colon."},
        {"smtp.example.org:25x", "A port is a number from 1 to 65535, after a colon."},
    };
    for (const auto& [typed, reason] : refused) {
        testenv::ClearProfile();
        capture.boxes.clear();
        // Noted while the prompt is up, because the dialog is gone when Run returns.
        bool stayed = false, focused = false;
        INT_PTR r = Run([&](QDialog* w, QLineEdit* edit) {
            edit->setText(QString::fromUtf8(typed));
            QTest::mouseClick(Button(w, "1"), Qt::LeftButton);
            stayed = w->isVisible();
            focused = w->focusWidget() == edit && edit->selectedText() == edit->text();
        });
        EXPECT_EQ(r, -2) << typed;
        EXPECT_TRUE(stayed) << typed;
        EXPECT_TRUE(focused) << typed;
        EXPECT_EQ(Stored(), kMissing) << typed;
        ASSERT_EQ(capture.boxes.size(), 1u) << typed;
        EXPECT_EQ(capture.boxes[0].text, std::string("\"") + typed + "\" is not the address of a Post Server.\n" + reason +
                                             " Enter a host or host:port, e.g. smtp.example.org or smtp.example.org:587.");
    }
}

TEST_F(PostServerTest, CancelEscapeAndTheCloseBoxStoreNothing)
{
    const std::vector<std::pair<const char*, std::function<void(QDialog*, QLineEdit*)>>> ways = {
        {"Cancel", [](QDialog* w, QLineEdit*) { QTest::mouseClick(Button(w, "2"), Qt::LeftButton); }},
        {"Escape", [](QDialog*, QLineEdit* e) { QTest::keyClick(e, Qt::Key_Escape); }},
        {"close box", [](QDialog* w, QLineEdit*) { w->close(); }},
    };
    // An absent entry must stay absent and an empty one must stay empty, so both starting states
    // are tried.
    for (bool storedEmpty : {false, true}) {
        for (const auto& [name, way] : ways) {
            testenv::ClearProfile();
            if (storedEmpty)
                app.WriteProfileString("Options", "POS", "");
            INT_PTR r = Run([&](QDialog* w, QLineEdit* edit) {
                // OK would refuse this text for its blanks. No box at the end shows that leaving
                // by these ways checks nothing.
                QTest::keyClicks(edit, "typed but not confirmed");
                way(w, edit);
            });
            EXPECT_EQ(r, IDCANCEL) << name;
            EXPECT_EQ(Stored(), storedEmpty ? "" : kMissing) << name;
        }
    }
    EXPECT_TRUE(capture.boxes.empty());
}
