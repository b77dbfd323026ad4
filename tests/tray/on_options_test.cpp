// The tray menu's "&Options..." runs the Options sheet, and what it stores is there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "platform/winapp.h"
#include "tests/support/test_env.h"
#include "tests/tray/fake_tray.h"
#include "tray/main_frame.h"

namespace {

QWidget* ShownTopLevel(const char* title)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == QLatin1String(title))
            return w;
    return nullptr;
}

}  // namespace

TEST(TrayOptionsCommand, RunsTheSheetOnItsOwnAndReturnsWhenItCloses)
{
    // Clears what an earlier test stored, so the sheet starts from the value written below.
    testenv::ClearProfile();
    CWinApp app;
    FakeTray tray;
    auto* frame = new CMainFrame;
    app.m_pMainWnd = frame;
    ASSERT_TRUE(frame->Create(nullptr, "Wendlow"));
    app.WriteProfileString("Options", "POS", "old.example.org");

    // Stays false if the lambda never runs or finds no sheet, because its ASSERT returns from the
    // lambda alone.
    bool seen = false;
    // Scheduled ahead of the command, which blocks until the sheet closes; the lambda runs in the
    // sheet's event loop.
    QTimer::singleShot(0, qApp, [&] {
        QWidget* sheet = ShownTopLevel("Options");
        ASSERT_NE(sheet, nullptr);
        seen = true;
        EXPECT_EQ(sheet->parentWidget(), nullptr);  // no parent window
        QTabBar* bar = sheet->findChild<QTabWidget*>("tabs")->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
        auto* server = sheet->findChild<QLineEdit*>("1005");
        ASSERT_NE(server, nullptr);
        server->selectAll();
        QTest::keyClicks(server, "new.example.org");
        // Return accepts the sheet: the value is stored and the command returns, as the checks
        // below expect.
        QTest::keyClick(server, Qt::Key_Return);
    });
    frame->SendMessage(WM_COMMAND, ID_TRAY_OPTIONS);
    EXPECT_TRUE(seen);
    EXPECT_EQ(app.GetProfileString("Options", "POS", ""), "new.example.org");
    EXPECT_EQ(ShownTopLevel("Options"), nullptr);
    EXPECT_TRUE(IsWindow(frame->m_hWnd));  // the program stays resident
    // Destroyed by hand, while the tray handler is still set.
    frame->DestroyWindow();
}
