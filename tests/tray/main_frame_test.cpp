// The hidden main window: its icon in the notification area, the icon's callbacks,
// and the tray menu's commands (the "&Options..." one runs the Options sheet, and
// what it stores is there).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "platform/winapp.h"
#include "tests/support/message_boxes.h"
#include "tests/support/test_env.h"
#include "tests/tray/fake_tray.h"
#include "tray/main_frame.h"

namespace {

// The first visible top-level widget with this exact title, or null; hidden windows, such as the
// main frame, do not count.
QWidget* ShownTopLevel(const char* title)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == QLatin1String(title))
            return w;
    return nullptr;
}

// Shared by the tests of this program, so a test sets it to 0 before it counts.
int g_abouts = 0;
class App : public CWinApp {
public:
    void OnAbout() { ++g_abouts; }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(App, CWinApp)
    ON_COMMAND(ID_APP_ABOUT, OnAbout)
END_MESSAGE_MAP()

// Closes each composer that a command opens, once it shows, and counts them.
class ComposerCloser {
public:
    ComposerCloser()
    {
        // The timer fires only while an event loop runs, here the one the command runs for the
        // composer; closing the window lets the command return. The object must therefore exist
        // before the command is sent.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->windowTitle() == QLatin1String("New EMail")) {
                    ++opened;
                    w->close();
                }
        });
        m_timer.start(5);
    }
    int opened = 0;

private:
    QTimer m_timer;
};

class MainFrameTest : public ::testing::Test {
protected:
    testenv::MessageBoxCapture capture;
    // Start-up's way of making the main window.
    BOOL CreateMain()
    {
        auto* frame = new CMainFrame;
        // Set before Create, so the frame is already the main window while it is being made; taken
        // back on failure, so TearDown does not destroy a window that never came up.
        app.m_pMainWnd = frame;
        if (!frame->Create(nullptr, "Wendlow")) {
            app.m_pMainWnd = nullptr;
            return FALSE;
        }
        frame->ShowWindow(SW_HIDE);
        frame->UpdateWindow();
        return TRUE;
    }
    void TearDown() override
    {
        // Null after a failed creation or after the exit command. The tray member is still alive
        // here, so the delete request is recorded rather than lost.
        if (app.m_pMainWnd)
            app.m_pMainWnd->DestroyWindow();
    }
    App app;
    FakeTray tray;
};

}  // namespace

TEST_F(MainFrameTest, CreationPutsTheProgramsIconIntoTheNotificationArea)
{
    ASSERT_TRUE(CreateMain());
    ASSERT_EQ(tray.Sequence(), "A");
    const NOTIFYICONDATA& d = tray.requests[0].data;
    EXPECT_EQ(d.hWnd, app.m_pMainWnd->m_hWnd);
    EXPECT_EQ(d.uID, 128u);
    EXPECT_EQ(d.uCallbackMessage, 1124u);
    EXPECT_EQ(d.hIcon, LoadIcon(133));
    EXPECT_STREQ(d.szTip, "Wendlow");
    EXPECT_FALSE(app.m_pMainWnd->IsWindowVisible());
    EXPECT_TRUE(capture.boxes.empty());
}

TEST_F(MainFrameTest, ARefusedIconFailsCreationWithItsOneMessage)
{
    // Has to be set before CreateMain, because the add request is made during Create. The refused
    // add is recorded all the same, hence the "A" below.
    tray.addResult = FALSE;
    EXPECT_FALSE(CreateMain());
    ASSERT_EQ(capture.boxes.size(), 1u);
    EXPECT_EQ(capture.boxes[0].text, "Failed to create tray icon");
    EXPECT_EQ(capture.boxes[0].type & MB_ICONMASK, MB_ICONSTOP);
    EXPECT_EQ(tray.Sequence(), "A");  // nothing to delete
}

TEST_F(MainFrameTest, TrayCallbacksGoToTheIcon)
{
    ASSERT_TRUE(CreateMain());
    CWnd* frame = app.m_pMainWnd;
    ComposerCloser composers;
    EXPECT_EQ(frame->SendMessage(WM_TRAYCALLBACK, 128, WM_LBUTTONDBLCLK), 1);
    EXPECT_EQ(composers.opened, 1);  // the double-click opened the composer
    EXPECT_EQ(frame->SendMessage(WM_TRAYCALLBACK, 128, WM_MOUSEMOVE), 1);
    // Id 7 is not this icon's: the result is 0 and no composer opens.
    EXPECT_EQ(frame->SendMessage(WM_TRAYCALLBACK, 7, WM_LBUTTONDBLCLK), 0);
    EXPECT_EQ(composers.opened, 1);
}

TEST_F(MainFrameTest, AboutGoesToTheApplicationAndExitRemovesTheIconAndTheWindow)
{
    ASSERT_TRUE(CreateMain());
    CWnd* frame = app.m_pMainWnd;
    // Saved now, because after the exit command only the handle is used, not the frame.
    HWND h = frame->m_hWnd;
    g_abouts = 0;
    frame->SendMessage(WM_COMMAND, ID_APP_ABOUT);
    EXPECT_EQ(g_abouts, 1);
    ComposerCloser composers;
    frame->SendMessage(WM_COMMAND, ID_TRAY_SENDMAIL);
    EXPECT_EQ(composers.opened, 1);
    // The Options sheet runs modally; its close box brings us back.
    QTimer::singleShot(0, qApp, [] {
        // Queued before the command, since SendMessage returns only after the sheet has closed;
        // the timer fires inside the sheet's own event loop.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == QLatin1String("Options"))
                w->close();
    });
    frame->SendMessage(WM_COMMAND, ID_TRAY_OPTIONS);
    EXPECT_EQ(tray.Sequence(), "A");
    frame->SendMessage(WM_COMMAND, ID_APP_EXIT);
    EXPECT_EQ(tray.Sequence(), "AD");
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    // The companion went with the icon: a broadcast reaches nobody.
    BroadcastToTopLevelWindows(g_nTaskbarCreatedMsg);
    EXPECT_EQ(tray.Sequence(), "AD");
}

TEST(TrayOptionsCommand, RunsTheSheetOnItsOwnAndReturnsWhenItCloses)
{
    testenv::ClearProfile();
    CWinApp app;
    FakeTray tray;
    auto* frame = new CMainFrame;
    app.m_pMainWnd = frame;
    ASSERT_TRUE(frame->Create(nullptr, "Wendlow"));
    // An old value first, so that the check at the end can only pass if the sheet stored the new
    // one.
    app.WriteProfileString("Options", "POS", "old.example.org");

    // An ASSERT inside the lambda leaves only the lambda, so this flag tells whether the sheet was
    // really found.
    bool seen = false;
    QTimer::singleShot(0, qApp, [&] {
        QWidget* sheet = ShownTopLevel("Options");
        ASSERT_NE(sheet, nullptr);
        seen = true;
        EXPECT_EQ(sheet->parentWidget(), nullptr);  // no parent window
        QTabBar* bar = sheet->findChild<QTabWidget*>("tabs")->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
        auto* server = sheet->findChild<QLineEdit*>("1005");
        ASSERT_NE(server, nullptr);
        // Selects the old text, so typing replaces it instead of adding to it.
        server->selectAll();
        QTest::keyClicks(server, "new.example.org");
        QTest::keyClick(server, Qt::Key_Return);
    });
    frame->SendMessage(WM_COMMAND, ID_TRAY_OPTIONS);
    EXPECT_TRUE(seen);
    EXPECT_EQ(app.GetProfileString("Options", "POS", ""), "new.example.org");
    EXPECT_EQ(ShownTopLevel("Options"), nullptr);
    EXPECT_TRUE(IsWindow(frame->m_hWnd));  // the program stays resident
    // No fixture here: the frame has to go while app and tray still exist.
    frame->DestroyWindow();
}
