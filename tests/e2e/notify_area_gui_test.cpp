// The notification area layer itself on a desktop with a real tray host: the
// "TaskbarCreated" broadcast, the grace period and callbacks around a blocking wait.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include "platform/gui/tray_window.h"
#include "platform/shellapi.h"
#include "platform/wait.h"
#include "tests/e2e/harness.h"
#include "tray/tray_notify_icon.h"

using namespace e2e;

namespace {

const char* kInstance = "e2e_notify_area_gui_tests";

// A top-level window that notes the broadcasts and callbacks it gets.
class Listener : public CFrameWnd {
public:
    int broadcasts = 0;
    std::vector<LPARAM> callbacks;
    LRESULT OnTaskbarCreated(WPARAM, LPARAM)
    {
        ++broadcasts;
        return 0;
    }
    LRESULT OnCallback(WPARAM w, LPARAM l)
    {
        if (w == 128)
            callbacks.push_back(l);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Listener, CFrameWnd)
    ON_REGISTERED_MESSAGE(g_nTaskbarCreatedMsg, OnTaskbarCreated)
    ON_MESSAGE(1124, OnCallback)
END_MESSAGE_MAP()

class Icon : public CTrayNotifyIcon {
public:
    // Callbacks go to the listener; the icon's own menu is not wanted here.
    LRESULT HandleCallback(WPARAM, LPARAM) override { return 0; }
};

class NotifyArea : public ::testing::Test {
protected:
    void SetUp() override
    {
        listener = new Listener;
        ASSERT_TRUE(listener->Create(nullptr, "listener"));
    }
    void TearDown() override
    {
        icon.reset();
        if (IsWindow(handle))
            listener->DestroyWindow();
    }
    BOOL Install()
    {
        handle = listener->m_hWnd;
        icon = std::make_unique<Icon>();
        return icon->Install(listener, 128, "Wendlow", LoadIcon(133), 1124);
    }
    // The event loop runs while the X server is asked.
    bool Until(const std::function<bool()>& condition, int ms = 10000) { return QTest::qWaitFor(condition, ms); }
    std::size_t Docked() { return screen.DockedIcons(kInstance).size(); }

    Listener* listener = nullptr;
    HWND handle = nullptr;
    std::unique_ptr<Icon> icon;
    Screen screen;
    TrayHost tray;
};

}  // namespace

TEST_F(NotifyArea, EachNewTrayHostIsAnnouncedOnceAndGetsTheIconOnce)
{
    ASSERT_TRUE(tray.Start());
    ASSERT_TRUE(Install());
    ASSERT_TRUE(Until([&] { return Docked() == 1; }));
    EXPECT_EQ(listener->broadcasts, 0);  // a host that was there is no news
    for (int round = 1; round <= 2; ++round) {
        tray.Stop();
        ASSERT_TRUE(Until([&] { return Docked() == 0; }));
        ASSERT_TRUE(tray.Start());
        ASSERT_TRUE(Until([&] { return listener->broadcasts == round; })) << round;
        ASSERT_TRUE(Until([&] { return Docked() == 1; })) << round;
        // Whatever else arrives now comes before a round trip through the event loop.
        QTest::qWait(0);
        EXPECT_EQ(listener->broadcasts, round);
        EXPECT_EQ(Docked(), 1u);
    }
}

// Clicks on a docked icon and the wait's input filter find the icon by the window Qt
// makes for it; Qt's class for that window is private and may change.
TEST_F(NotifyArea, QtStillMakesTheTrayIconWindowTheLayerLooksFor)
{
    ASSERT_TRUE(tray.Start());
    ASSERT_TRUE(Install());
    ASSERT_TRUE(Until([&] { return Docked() == 1; }));
    int found = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        found += platform::gui::IsTrayIconWindow(w);
    EXPECT_EQ(found, 1) << "Qt " << qVersion() << " made no tray icon window of the class the layer knows "
                        << "(platform::gui::IsTrayIconWindow): clicks on the XEmbed icon and the blocking "
                        << "wait's input filter depend on it";
}

TEST_F(NotifyArea, AnAddWaitsForAHostThatAppearsWithinTheGracePeriod)
{
    QElapsedTimer clock;
    clock.start();
    // The host comes up while the add waits for it (timers run inside the wait).
    std::unique_ptr<Process> host;
    QTimer::singleShot(200, [&] {
        host = std::make_unique<Process>(std::vector<std::string>{"trayer", "--edge", "top", "--align", "right", "--height", "24"});
    });
    ASSERT_TRUE(Install());
    ASSERT_NE(host, nullptr);
    EXPECT_LT(clock.elapsed(), platform::TRAY_HOST_GRACE_MS);
    ASSERT_TRUE(Until([&] { return Docked() == 1; }));
    // A host seen for the first time is announced too.
    ASSERT_TRUE(Until([&] { return listener->broadcasts == 1; }));
    ASSERT_TRUE(Until([&] { return Docked() == 1; }));
}

TEST_F(NotifyArea, AnOptionalIconDoesNotWaitAndShowsWhenAHostComes)
{
    platform::SetTrayHostOptional(true);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(Install());
    EXPECT_LT(clock.elapsed(), 1000);
    platform::SetTrayHostOptional(false);
    ASSERT_TRUE(tray.Start());
    ASSERT_TRUE(Until([&] { return Docked() == 1; }));
    ASSERT_TRUE(Until([&] { return listener->broadcasts == 1; }));
}

TEST_F(NotifyArea, ClicksDuringABlockingWaitBecomeCallbacksAfterIt)
{
    ASSERT_TRUE(tray.Start());
    ASSERT_TRUE(Install());
    ASSERT_TRUE(Until([&] { return Docked() == 1; }));

    // Notes when the click has reached the program.
    struct SeenRelease : QObject {
        bool seen = false;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::MouseButtonRelease)
                seen = true;
            return false;
        }
    } release;
    qApp->installEventFilter(&release);

    // Inside a blocking call: the wait pumps until the click has come in. The host
    // may still be laying out its icons (Qt may even dock the icon anew, as this
    // program was there before the host), so a click that found nothing is repeated.
    for (int attempt = 0; attempt < 5 && !release.seen; ++attempt) {
        std::vector<Window> docked = screen.DockedIcons(kInstance);
        ASSERT_EQ(docked.size(), 1u);
        Process click({"xdotool", "mousemove", "--window", std::to_string(docked[0]), "5", "5", "click", "3"});
        QElapsedTimer clock;
        clock.start();
        while (!release.seen && clock.elapsed() < 2000)
            platform::PumpWhileWaiting();
    }
    qApp->removeEventFilter(&release);
    ASSERT_TRUE(release.seen);
    EXPECT_TRUE(listener->callbacks.empty());

    // Afterwards they come, as they happened (pointer moves aside).
    std::vector<LPARAM> buttons;
    ASSERT_TRUE(Until([&] {
        buttons.clear();
        for (LPARAM m : listener->callbacks)
            if (m != WM_MOUSEMOVE)
                buttons.push_back(m);
        return buttons.size() >= 2;
    }));
    EXPECT_EQ(buttons, (std::vector<LPARAM>{WM_RBUTTONDOWN, WM_RBUTTONUP}));
}

TEST_F(NotifyArea, AnAddWithoutAnyHostFailsAfterTheGracePeriod)
{
    constexpr int graceMs = 1500;  // the length is the test's; the default is 10 s
    platform::SetTrayHostGraceForTesting(graceMs);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(Install());
    EXPECT_GE(clock.elapsed(), graceMs - 100);
    platform::SetTrayHostGraceForTesting(-1);
    EXPECT_EQ(Docked(), 0u);
}
