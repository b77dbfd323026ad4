/*
 * Drives a tray icon against a recorded notification area and checks the order of adds and
 * deletes, the records they carry and the state left in the icon. The fixture supplies an owner
 * window that collects commands, and a count of companion windows taken before an icon exists.
 * Menu tests hand mouse messages straight to HandleCallback and read what reached the owner,
 * either by the time it returns or after events have been processed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <cstring>

#include "tests/support/test_env.h"
#include "tests/tray/fake_tray.h"
#include "tray/tray_notify_icon.h"

namespace {

// Companion windows are found by this title alone, so it must match the one they are given
// character for character.
constexpr const char* kCompanionTitle = "CTrayNotifyIcon Resurrection Notification Window";

// The icon's state, readable by the tests.
class Icon : public CTrayNotifyIcon {
public:
    using CTrayNotifyIcon::m_bInstalled;
    using CTrayNotifyIcon::m_bWithdrawn;
    using CTrayNotifyIcon::m_iconData;
    using CTrayNotifyIcon::m_pRevivalWnd;
};

// An owner window that notes the commands it gets.
class Owner : public CFrameWnd {
public:
    std::vector<UINT> commands;
    BOOL OnCmdMsg(UINT nID, int nCode) override
    {
        // Code 0 is a chosen command. Other codes are answered TRUE too but not noted, so they
        // cannot disturb the expected lists.
        if (nCode == 0)
            commands.push_back(nID);
        return TRUE;
    }
};

int Companions()
{
    // A window closed with deleteLater stays in the top-level list until its deferred delete runs;
    // without this line it would still be counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == QLatin1String(kCompanionTitle))
            ++n;
    return n;
}

class TrayIconTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        owner = new Owner;
        ASSERT_TRUE(owner->Create(nullptr, "owner"));
        // Taken before a test installs its icon, so windows that were already there do not matter:
        // one icon gives baseline + 1.
        baseline = Companions();
        hIcon = LoadIcon(133);
    }
    void TearDown() override
    {
        // Delivers commands still posted to the owner while its window exists.
        QCoreApplication::processEvents();
        if (IsWindow(ownerHandle()))
            owner->DestroyWindow();
    }
    HWND ownerHandle() const { return owner->m_hWnd; }
    BOOL InstallInto(Icon& icon) { return icon.Install(owner, 128, "Wendlow", hIcon, 1124); }

    FakeTray tray;
    Owner* owner = nullptr;
    int baseline = 0;
    HICON hIcon = nullptr;
};

// The expected id, callback message and tip are those InstallInto passes, so this suits only icons
// installed through it.
void ExpectRecord(const NOTIFYICONDATA& d, HWND hwnd, HICON hIcon, UINT flags)
{
    EXPECT_EQ(d.cbSize, 88u);
    EXPECT_EQ(d.hWnd, hwnd);
    EXPECT_EQ(d.uID, 128u);
    EXPECT_EQ(d.uFlags, flags);
    EXPECT_EQ(d.uCallbackMessage, 1124u);
    EXPECT_EQ(d.hIcon, hIcon);
    EXPECT_STREQ(d.szTip, "Wendlow");
}

}  // namespace

TEST_F(TrayIconTest, InstallAddsTheWholeRecordOnceAndTheDestructorRemovesIt)
{
    {
        // The inner scope runs the destructor before the checks that follow it.
        Icon icon;
        EXPECT_EQ(icon.m_iconData.cbSize, 0u);  // a new object shows nothing
        ASSERT_TRUE(InstallInto(icon));
        EXPECT_TRUE(icon.m_bInstalled);
        ASSERT_EQ(tray.Sequence(), "A");
        ExpectRecord(tray.requests[0].data, ownerHandle(), hIcon, NIF_MESSAGE | NIF_ICON | NIF_TIP);
        EXPECT_EQ(Companions(), baseline + 1);
        ASSERT_NE(icon.m_pRevivalWnd, nullptr);
        EXPECT_FALSE(icon.m_pRevivalWnd->GetWidget()->isVisible());
    }
    ASSERT_EQ(tray.Sequence(), "AD");
    // The destructor's delete sets no flags: window and id are enough to name the icon.
    EXPECT_EQ(tray.requests[1].data.uFlags, 0u);
    EXPECT_EQ(tray.requests[1].data.uID, 128u);
    EXPECT_EQ(tray.requests[1].data.hWnd, ownerHandle());
    EXPECT_EQ(Companions(), baseline);
}

TEST_F(TrayIconTest, DestroyingAfterARefusedAddClosesTheCompanionAndDeletesNothing)
{
    // The companion is made even though the add is refused, so the destructor has to close it, yet
    // must send no delete for an icon that was not added.
    tray.addResult = FALSE;
    {
        Icon icon;
        EXPECT_FALSE(InstallInto(icon));
        EXPECT_FALSE(icon.m_bInstalled);
        EXPECT_EQ(Companions(), baseline + 1);
    }
    EXPECT_EQ(tray.Sequence(), "A");
    EXPECT_EQ(Companions(), baseline);
}

TEST_F(TrayIconTest, AnIconNeverInstalledMakesNoRequest)
{
    {
        Icon icon;
        icon.Uninstall();
        EXPECT_FALSE(icon.Reinstate());  // not withdrawn
    }
    EXPECT_EQ(tray.Sequence(), "");
}

TEST_F(TrayIconTest, TaskbarCreatedPutsTheIconBackWithOneDeleteAndOneAdd)
{
    Icon icon;
    ASSERT_TRUE(InstallInto(icon));
    // Two rounds show that the icon can be put back repeatedly: the sequence is ADA after the
    // first and ADADA after the second.
    for (int round = 1; round <= 2; ++round) {
        BroadcastToTopLevelWindows(g_nTaskbarCreatedMsg);
        std::string expected = "A";
        for (int i = 0; i < round; ++i)
            expected += "DA";
        ASSERT_EQ(tray.Sequence(), expected) << round;
        // The last request is the add, so the delete is the one before it. Unlike the
        // destructor's, it carries NIF_ICON.
        const auto& del = tray.requests[tray.requests.size() - 2];
        EXPECT_EQ(del.data.uFlags, static_cast<UINT>(NIF_ICON));
        ExpectRecord(tray.requests.back().data, ownerHandle(), hIcon, NIF_MESSAGE | NIF_ICON | NIF_TIP);
        EXPECT_FALSE(icon.m_bWithdrawn);
    }
}

TEST_F(TrayIconTest, TaskbarCreatedWhileWithdrawnDoesNothing)
{
    Icon icon;
    ASSERT_TRUE(InstallInto(icon));
    EXPECT_TRUE(icon.Withdraw());
    EXPECT_TRUE(icon.Withdraw());  // already out: no second request
    ASSERT_EQ(tray.Sequence(), "AD");
    // A withdrawn icon is meant to stay out, so the broadcast must not add it; only Reinstate
    // does.
    BroadcastToTopLevelWindows(g_nTaskbarCreatedMsg);
    EXPECT_EQ(tray.Sequence(), "AD");
    EXPECT_TRUE(icon.Reinstate());
    EXPECT_EQ(tray.Sequence(), "ADA");
    EXPECT_FALSE(icon.m_bWithdrawn);
}

TEST_F(TrayIconTest, FailedDeleteAndAddStillChangeTheState)
{
    Icon icon;
    ASSERT_TRUE(InstallInto(icon));
    tray.addResult = FALSE;
    // Refuses deletes as well, which FakeTray's own handler grants, and goes on recording into the
    // same list.
    platform::SetNotifyIconHandler([this](DWORD m, const NOTIFYICONDATA& d) {
        tray.requests.push_back({m, d});
        return FALSE;
    });
    // The return value reports the refusal, but the flag changes all the same. The requests run A
    // for Install, D for Withdraw, A for Reinstate and D for Uninstall; the second Uninstall finds
    // nothing installed and adds none.
    EXPECT_FALSE(icon.Withdraw());
    EXPECT_TRUE(icon.m_bWithdrawn);
    EXPECT_FALSE(icon.Reinstate());
    EXPECT_FALSE(icon.m_bWithdrawn);
    icon.Uninstall();
    EXPECT_FALSE(icon.m_bInstalled);
    EXPECT_EQ(tray.Sequence(), "ADAD");
    icon.Uninstall();
    EXPECT_EQ(tray.Sequence(), "ADAD");
}

TEST_F(TrayIconTest, ALongTooltipIsCutToTheRecord)
{
    Icon icon;
    std::string tip(80, 'x');
    ASSERT_TRUE(icon.Install(owner, 128, tip.c_str(), hIcon, 1124));
    // Of the 80 characters 63 remain, followed by the terminating null that strlen relies on.
    EXPECT_EQ(std::strlen(tray.requests[0].data.szTip), 63u);
}

TEST_F(TrayIconTest, InstallWithoutOwnerNamesNoWindow)
{
    Icon icon;
    ASSERT_TRUE(icon.Install(nullptr, 128, "Wendlow", hIcon, 1124));
    EXPECT_EQ(tray.requests[0].data.hWnd, nullptr);
    EXPECT_EQ(icon.HandleCallback(128, WM_LBUTTONDBLCLK), 1);  // no owner to send to
}

TEST_F(TrayIconTest, CallbacksThatOpenNoMenu)
{
    struct Case {
        UINT id;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT result;
        std::vector<UINT> commands;
    };
    // A result of 0 means the callback was not handled, 1 that it was, even if nothing came of it.
    // In the last case 0x10080 & 0xFFFF is 0x80, which is 128, so menu 128 is found although the
    // icon's id is larger.
    const Case cases[] = {
        {128, 129, WM_RBUTTONUP, 0, {}},          // another icon's callback
        {128, 129, WM_LBUTTONDBLCLK, 0, {}},
        {128, 128, WM_LBUTTONDOWN, 1, {}},        // single clicks and moves do nothing
        {128, 128, WM_LBUTTONUP, 1, {}},
        {128, 128, WM_RBUTTONDOWN, 1, {}},
        {128, 128, WM_MOUSEMOVE, 1, {}},
        {128, 128, WM_LBUTTONDBLCLK, 1, {32773}}, // the menu's first item
        {129, 129, WM_LBUTTONDBLCLK, 0, {}},      // no menu 129
        {0x10080, 0x10080, WM_LBUTTONDBLCLK, 1, {32773}},  // menu by the low 16 bits
    };
    for (const Case& c : cases) {
        Icon icon;
        ASSERT_TRUE(icon.Install(owner, c.id, "Wendlow", hIcon, 1124));
        // The owner is shared by all cases, so commands of the one before must go.
        owner->commands.clear();
        EXPECT_EQ(icon.HandleCallback(c.wParam, c.lParam), c.result) << c.wParam << " " << c.lParam;
        // A double-click's command has run when the call returns.
        EXPECT_EQ(owner->commands, c.commands) << c.wParam << " " << c.lParam;
    }
}

TEST_F(TrayIconTest, RightButtonReleaseOpensTheMenuAtTheCursorAndPostsTheChoice)
{
    // What the offscreen platform says of popups.
    testenv::ExpectQtMessage noGrab("does not support grabbing");
    testenv::ExpectQtMessage noRaise("does not support raise");
    Icon icon;
    ASSERT_TRUE(InstallInto(icon));
    QCursor::setPos(40, 30);
    // Dismisses the menu first, then chooses from it, with the same icon.
    for (bool choose : {false, true}) {
        bool seen = false;
        // HandleCallback does not return while the menu is open, so the checks are queued
        // beforehand and run from the menu's event loop. A failed ASSERT leaves only this lambda,
        // before a key is sent to close the menu.
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            seen = true;
            EXPECT_EQ(menu->pos(), QPoint(40, 30));
            QList<QAction*> items = menu->actions();
            ASSERT_EQ(items.size(), 9);
            EXPECT_EQ(items[0]->text().toStdString(), "&Send an EMail");
            EXPECT_TRUE(items[0]->font().bold());
            EXPECT_EQ(menu->defaultAction(), items[0]);
            EXPECT_EQ(items[1]->text().toStdString(), "Out&box...");
            EXPECT_EQ(items[2]->text().toStdString(), "Send &Now");
            EXPECT_FALSE(items[2]->font().bold());
            EXPECT_TRUE(items[3]->isSeparator());
            EXPECT_EQ(items[8]->text().toStdString(), "E&xit");
            // Return triggers the active item, so Exit is made active first; Escape closes the
            // menu without a choice.
            if (choose)
                menu->setActiveAction(items[8]);
            QTest::keyClick(menu, choose ? Qt::Key_Return : Qt::Key_Escape);
        });
        owner->commands.clear();
        EXPECT_EQ(icon.HandleCallback(128, WM_RBUTTONUP), 1);
        // Without this, a menu that did not open would pass the dismissing round, where no command
        // is expected anyway.
        EXPECT_TRUE(seen);
        // The choice arrives as an ordinary command after the menu closed.
        EXPECT_TRUE(owner->commands.empty());
        if (choose)
            (void)QTest::qWaitFor([&] { return !owner->commands.empty(); }, 2000);  // checked below
        // After a dismissal nothing was waited for, so this gives a command posted by mistake its
        // chance to arrive before the list is compared.
        QCoreApplication::processEvents();
        EXPECT_EQ(owner->commands, choose ? std::vector<UINT>{ID_APP_EXIT} : std::vector<UINT>{});
    }
}
