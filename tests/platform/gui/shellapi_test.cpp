#include <gtest/gtest.h>

#include <vector>

#include "platform/frame.h"
#include "platform/shellapi.h"
#include "tests/support/test_env.h"

// The desktop's notification area on a display without a tray host (offscreen).
TEST(NotifyIcon, AnOptionalIconIsAddedOnceAndDeletedOnce)
{
    // Qt's tray icon looks for an XEmbed tray that this platform cannot have.
    testenv::ExpectQtMessage noXembed("systemTrayWindowChanged");
    platform::SetTrayHostOptional(true);
    CFrameWnd* owner = new CFrameWnd;
    ASSERT_TRUE(owner->Create(nullptr, "owner"));
    NOTIFYICONDATA d;
    d.cbSize = NOTIFYICONDATA_V1_SIZE;
    d.hWnd = owner->m_hWnd;
    d.uID = 128;
    d.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    d.uCallbackMessage = 1124;
    d.hIcon = LoadIcon(133);
    EXPECT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, &d));  // that icon is there already
    NOTIFYICONDATA other = d;
    other.uID = 129;
    EXPECT_FALSE(Shell_NotifyIcon(NIM_DELETE, &other));  // no such icon
    EXPECT_TRUE(Shell_NotifyIcon(NIM_DELETE, &d));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_DELETE, &d));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, nullptr));
    platform::SetTrayHostOptional(false);
    owner->DestroyWindow();
}

// An icon left behind by a window that went is no icon of a newer window: the newer
// one adds its own with the same identifier, and the old one is taken away.
TEST(NotifyIcon, AGoneWindowsIconDoesNotStandInForANewerWindow)
{
    testenv::ExpectQtMessage noXembed("systemTrayWindowChanged");
    platform::SetTrayHostOptional(true);
    NOTIFYICONDATA d;
    d.cbSize = NOTIFYICONDATA_V1_SIZE;
    d.uID = 128;
    d.uFlags = NIF_ICON;
    d.hIcon = LoadIcon(133);
    auto* gone = new CFrameWnd;
    ASSERT_TRUE(gone->Create(nullptr, "gone"));
    d.hWnd = gone->m_hWnd;
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
    NOTIFYICONDATA old = d;
    gone->DestroyWindow();
    std::vector<CFrameWnd*> newer;
    for (int i = 0; i < 20; ++i) {
        newer.push_back(new CFrameWnd);
        ASSERT_TRUE(newer.back()->Create(nullptr, "newer"));
        d.hWnd = newer.back()->m_hWnd;
        EXPECT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
        EXPECT_TRUE(Shell_NotifyIcon(NIM_DELETE, &d));
    }
    EXPECT_FALSE(Shell_NotifyIcon(NIM_DELETE, &old));
    platform::SetTrayHostOptional(false);
    for (CFrameWnd* f : newer)
        f->DestroyWindow();
}
