/*
 * Drives dialogs, frames, blocking waits and a menu through the platform layer, checking both the
 * MFC-style calls and the Qt widgets beneath them. The dialog tests queue their steps with
 * WhenModal before calling DoModal, because that call returns only when the dialog ends; the
 * queued steps must therefore end it themselves. The frame and wait tests send or post messages
 * into the message maps and read back counters or a log. The wait tests post first, pump as a
 * blocking call would, and only then let the ordinary event loop run.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "platform/qt/event_loop.h"
#include "platform/wait.h"
#include "platform/winapp.h"
#include "platform/wnd.h"

namespace {

// Runs f once the modal loop that starts next is running.
void WhenModal(std::function<void()> f) { QTimer::singleShot(0, qApp, std::move(f)); }

// Dialog 140 with an OK that refuses an empty field, so a test can tell OK being handled from the
// dialog being closed.
class PromptLike : public CDialog {
public:
    PromptLike() : CDialog(140) {}
    int oks = 0;
    std::string typed;
    CEdit m_edit;

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, 1027, m_edit); }
    void OnOK() override
    {
        // Counted before the text is checked, so a refused OK counts too: Enter on the empty field
        // makes 1, the later click with text makes 2.
        ++oks;
        GetDlgItemText(1027, typed);
        if (!typed.empty())
            EndDialog(IDOK);
    }
};

// Finds a control by its Qt object name, which is its decimal identifier: "1" is OK, "2" is
// Cancel. The label with identifier -1 goes by "static0" instead. Gives null when there is no such
// child.
QWidget* Child(CWnd& dlg, const char* name) { return dlg.GetWidget()->findChild<QWidget*>(name); }

}  // namespace

TEST(Dialog, TemplateBecomesWidgetsInDialogUnits)
{
    PromptLike dlg;
    INT_PTR result = 0;
    WhenModal([&] {
        QWidget* w = dlg.GetWidget();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->windowTitle().toStdString(), "Post Server");
        auto u = platform::BaseUnitsFor(8);
        // A horizontal dialog unit is a quarter of the base character width, and the 2 rounds to
        // the nearest pixel: with a width of 7, 186 units are 1304 / 4 = 326.
        EXPECT_EQ(w->width(), (186 * u.cxChar + 2) / 4);
        QWidget* edit = Child(dlg, "1027");
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->x(), (5 * u.cxChar + 2) / 4);
        // Vertical units are eighths of the base height, so 4 does the rounding: with a height of
        // 13, 17 units are 225 / 8 = 28.
        EXPECT_EQ(edit->y(), (17 * u.cyChar + 4) / 8);
        EXPECT_EQ(w->focusWidget(), edit);  // first control in tab order
        EXPECT_EQ(edit->accessibleName().toStdString(), "Please enter the address of your Post Server");
        auto* ok = qobject_cast<QPushButton*>(Child(dlg, "1"));
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(ok->isDefault());
        EXPECT_NE(dlg.m_edit.m_hWnd, nullptr);  // attached by the data exchange
        // Enter with an empty field: OnOK runs, the dialog stays.
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(dlg.oks, 1);
        QTest::keyClicks(edit, "mail.example.org");
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    result = dlg.DoModal();
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dlg.oks, 2);
    EXPECT_EQ(dlg.typed, "mail.example.org");
    // The dialog object outlives its window, so both its own handle and that of the attached
    // control must be cleared by now.
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    EXPECT_EQ(dlg.m_edit.m_hWnd, nullptr);
}

TEST(Dialog, EscapeAndCloseBoxCancel)
{
    for (int way = 0; way < 2; ++way) {
        PromptLike dlg;
        WhenModal([&] {
            if (way == 0)
                QTest::keyClick(Child(dlg, "1027"), Qt::Key_Escape);
            else
                dlg.GetWidget()->close();
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL) << way;
        EXPECT_EQ(dlg.oks, 0);
    }
}

namespace {
int g_appCommands = 0;
class TestApp : public CWinApp {
public:
    void OnAbout() { ++g_appCommands; }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(TestApp, CWinApp)
    ON_COMMAND(ID_APP_ABOUT, OnAbout)
END_MESSAGE_MAP()

UINT g_customMsg = RegisterWindowMessage("TestCreated");

class Frame : public CFrameWnd {
public:
    int own = 0;
    int registered = 0;
    // Borrowed from the test, which keeps the vector alive until the frame is destroyed; while
    // null, posted messages are handled but not recorded.
    std::vector<int>* log = nullptr;
    void OnOwn() { ++own; }
    LRESULT OnRegistered(WPARAM, LPARAM)
    {
        ++registered;
        return 7;
    }
    LRESULT OnPosted(WPARAM w, LPARAM)
    {
        if (log)
            log->push_back(static_cast<int>(w));
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Frame, CFrameWnd)
    ON_COMMAND(32773, OnOwn)
    ON_REGISTERED_MESSAGE(g_customMsg, OnRegistered)
    ON_MESSAGE(WM_USER + 100, OnPosted)
END_MESSAGE_MAP()
}  // namespace

TEST(Frame, CommandsGoToTheFrameThenTheApplication)
{
    TestApp app;
    // On the heap because the frame deletes itself when its window goes; a local one would be
    // destroyed twice.
    auto* f = new Frame;
    ASSERT_TRUE(f->Create(nullptr, "Wendlow"));
    app.m_pMainWnd = f;
    EXPECT_EQ(RegisterWindowMessage("TestCreated"), g_customMsg);
    EXPECT_GE(g_customMsg, 0xC000u);
    f->SendMessage(WM_COMMAND, 32773);
    // The frame's own map has no entry for this command, so it has to travel on to the
    // application's map.
    f->SendMessage(WM_COMMAND, ID_APP_ABOUT);
    EXPECT_EQ(f->own, 1);
    EXPECT_EQ(g_appCommands, 1);
    BroadcastToTopLevelWindows(g_customMsg);
    EXPECT_EQ(f->registered, 1);
    // Copied while the frame still exists: after the Exit command f dangles and only the handle
    // may be used.
    HWND h = f->m_hWnd;
    f->SendMessage(WM_COMMAND, ID_APP_EXIT);  // closes the main window, which deletes itself
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(app.m_pMainWnd, nullptr);
}

TEST(Wait, PostedMessagesWaitUntilTheBlockingCallEnds)
{
    auto* f = new Frame;
    ASSERT_TRUE(f->Create(nullptr, "x"));
    std::vector<int> log;
    f->log = &log;
    f->PostMessage(WM_USER + 100, 1);
    for (int i = 0; i < 5; ++i)
        platform::PumpWhileWaiting();  // inside a blocking call: not yet
    EXPECT_TRUE(log.empty());
    QTRY_COMPARE(log.size(), 1u);  // the event loop runs it afterwards
    f->DestroyWindow();
}

// The keyring asks for Qt's event loop before it waits for its reply; with windows on
// screen that wait stays repaint-only all the same.
TEST(Wait, AskingForTheEventLoopKeepsTheWaitRepaintOnly)
{
    platform::EnsureEventLoop();
    auto* f = new Frame;
    ASSERT_TRUE(f->Create(nullptr, "x"));
    std::vector<int> log;
    f->log = &log;
    f->PostMessage(WM_USER + 100, 1);
    bool replied = false;
    QTimer::singleShot(20, qApp, [&] { replied = true; });
    // Only the timer sets the flag, so success here shows that Qt timers still fire during the
    // wait, while the posted message stays queued.
    EXPECT_TRUE(platform::WaitUntil([&] { return replied; }, 5000));
    EXPECT_TRUE(log.empty());
    QTRY_COMPARE(log.size(), 1u);
    f->DestroyWindow();
}

TEST(Wait, InputDuringTheWaitIsDropped)
{
    PromptLike dlg;
    bool checked = false;
    WhenModal([&] {
        QWidget* edit = Child(dlg, "1027");
        // Delivered at once, before any pumping, so this "a" must survive; the "b" below is merely
        // queued and meets the pump.
        QTest::keyClicks(edit, "a");
        // Keys that arrive while a blocking call pumps are lost, not replayed later.
        QCoreApplication::postEvent(edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b"));
        platform::PumpWhileWaiting();
        // Gives a key that was only postponed its chance to arrive, which would make the text
        // "ab".
        QCoreApplication::processEvents();
        EXPECT_EQ(qobject_cast<QLineEdit*>(edit)->text().toStdString(), "a");
        // Reached only if the queued steps ran this far, so the test cannot pass with its checks
        // skipped.
        checked = true;
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(checked);
}

TEST(Menu, TrayMenuLoadsWithItsDefaultItem)
{
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(128));
    CMenu* popup = menu.GetSubMenu(0);
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup->GetMenuItemCount(), 9);
    EXPECT_EQ(popup->GetMenuItemID(0), 32773u);
    EXPECT_EQ(popup->GetMenuItemID(1), 32774u);  // the Outbox
    EXPECT_EQ(popup->GetMenuItemID(2), 32775u);  // Send Now
    // A separator has no command and reports 0.
    EXPECT_EQ(popup->GetMenuItemID(3), 0u);
    EXPECT_EQ(popup->GetMenuItemID(8), static_cast<UINT>(ID_APP_EXIT));
    // TRUE makes the 0 a position, the first item, rather than a command identifier.
    EXPECT_TRUE(popup->SetDefaultItem(0, TRUE));
    EXPECT_EQ(menu.GetSubMenu(1), nullptr);
    CMenu missing;
    EXPECT_FALSE(missing.LoadMenu(999));
}

namespace {
// Sees its window while it is being attached, as a control that sets itself up must.
class SelfSettingUp : public CStatic {
public:
    std::string textSeen;
    bool hadFont = false;
    // Runs in the middle of the attach, so the handle must already be usable and the dialog's font
    // already set; what it sees is kept for checking after the dialog has gone.
    void PreSubclassWindow() override
    {
        textSeen = GetWindowText();
        hadFont = GetFont() != nullptr;
    }
};
class WithStatic : public CDialog {
public:
    WithStatic() : CDialog(140) {}
    SelfSettingUp m_label;
    CWnd m_edit;

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, 1027, m_label); }
};
}  // namespace

TEST(Dialog, AttachedControlSeesItsWindowAndTheDialogFont)
{
    WithStatic dlg;
    WhenModal([&] { dlg.EndDialog(IDCANCEL); });
    dlg.DoModal();
    EXPECT_TRUE(dlg.m_label.hadFont);
    EXPECT_EQ(dlg.m_label.textSeen, "");
}

// A screen reader hears what the screen shows: names follow the texts of buttons,
// labels (and the control a label names) and captions when they change.
TEST(Dialog, AccessibleNamesFollowTextChanges)
{
    PromptLike dlg;
    WhenModal([&] {
        // The ampersand only marks the shortcut letter, so the spoken name is "Close" without it.
        dlg.GetDlgItem(IDCANCEL)->SetWindowText("&Close");
        EXPECT_EQ(Child(dlg, "2")->accessibleName().toStdString(), "Close");
        dlg.SetWindowText("Finished");
        EXPECT_EQ(dlg.GetWidget()->accessibleName().toStdString(), "Finished");
        CWnd* label = dlg.GetDlgItem(-1);
        ASSERT_NE(label, nullptr);
        // The trailing colon is for the eye: both the label and the field it names are to be
        // announced as "Mail server".
        label->SetWindowText("Mail server:");
        EXPECT_EQ(Child(dlg, "static0")->accessibleName().toStdString(), "Mail server");
        EXPECT_EQ(Child(dlg, "1027")->accessibleName().toStdString(), "Mail server");
        // Only the control right after a label takes its name.
        EXPECT_EQ(Child(dlg, "1")->accessibleName().toStdString(), "OK");
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
}
