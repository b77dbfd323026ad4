// The resident program on a desktop with a real tray host.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/process.h"
#include "tests/e2e/harness.h"

using namespace e2e;

namespace {

class TrayDesktop : public ::testing::Test {
protected:
    void SetUp() override { WriteOptions("POS=smtp.example.org"); }

    // The one icon of the program, once docked.
    Window DockedIcon()
    {
        std::vector<Window> icons;
        EXPECT_TRUE(WaitFor([&] { return (icons = screen.DockedIcons()).size() == 1; })) << icons.size() << " icons";
        return icons.empty() ? 0 : icons[0];
    }
    // Releases the right button on the program's icon; the menu that opens. Right
    // after a host came, the host may still be laying out its icons, and the icon
    // may be put back anew, so a click that found nothing is repeated on the icon
    // docked then.
    Window OpenMenu()
    {
        std::vector<Window> popups;
        for (int attempt = 0; attempt < 5 && popups.empty(); ++attempt) {
            Window icon = DockedIcon();
            if (!icon)
                break;
            Xdotool({"mousemove", "--window", std::to_string(icon), "10", "10", "click", "3"});
            WaitFor([&] { return (popups = screen.Popups()).size() == 1; }, 2000);
        }
        EXPECT_EQ(popups.size(), 1u);
        return popups.empty() ? 0 : popups[0];
    }
    void CloseMenu()
    {
        Xdotool({"key", "Escape"});
        EXPECT_TRUE(WaitFor([&] { return screen.Popups().empty(); }));
    }

    Screen screen;
    TrayHost tray;
};

}  // namespace

TEST_F(TrayDesktop, TheIconDocksAndItsRightClickOpensTheMenu)
{
    ASSERT_TRUE(tray.Start());
    Process wendlow(WendlowCommand());
    Window icon = DockedIcon();
    ASSERT_NE(icon, 0u);
    Geometry g = screen.GeometryOf(icon);
    EXPECT_GE(g.width, 16);
    EXPECT_LE(g.width, 48);

    Window menu = OpenMenu();
    ASSERT_NE(menu, 0u);
    Screenshot(ShotsDir() + "/tray-menu.png");
    Geometry m = screen.GeometryOf(menu);
    // Seven items, three of them separators; opened at the pointer, kept on the screen.
    EXPECT_GT(m.height, 60);
    EXPECT_LE(m.x + m.width, 800);
    EXPECT_LE(m.y, g.y + 10);
    CloseMenu();
    EXPECT_TRUE(wendlow.Running());
}

TEST_F(TrayDesktop, ExitRemovesTheIconAndEndsTheProgram)
{
    ASSERT_TRUE(tray.Start());
    Process wendlow(WendlowCommand());
    ASSERT_NE(OpenMenu(), 0u);
    // From the top, Up wraps round to the last item: "E&xit".
    Xdotool({"key", "Up", "Return"});
    EXPECT_EQ(wendlow.WaitExit(), 0);
    EXPECT_TRUE(screen.DockedIcons().empty());
    EXPECT_TRUE(screen.Popups().empty());
}

TEST_F(TrayDesktop, ARestartedTrayHostGetsTheIconBackOnce)
{
    ASSERT_TRUE(tray.Start());
    Process wendlow(WendlowCommand());
    ASSERT_NE(DockedIcon(), 0u);
    for (int round = 1; round <= 3; ++round) {
        tray.Stop();
        ASSERT_TRUE(WaitFor([&] { return screen.DockedIcons().empty(); })) << round;
        ASSERT_TRUE(tray.Start()) << round;
        ASSERT_NE(DockedIcon(), 0u) << round;
        // The icon that came back answers, and no second one came with it.
        ASSERT_NE(OpenMenu(), 0u) << round;
        CloseMenu();
        EXPECT_EQ(screen.DockedIcons().size(), 1u) << round;
    }
    EXPECT_TRUE(wendlow.Running());
}

TEST_F(TrayDesktop, ATrayHostStartedAfterTheProgramGetsTheIcon)
{
    Process wendlow(WendlowCommand());
    // The program is on the display (Qt's selection window is there) before the host.
    ASSERT_TRUE(WaitFor([&] { return !screen.TopLevels("Qt Selection Owner for wendlow", false).empty(); }));
    ASSERT_TRUE(tray.Start());
    ASSERT_NE(DockedIcon(), 0u);
    ASSERT_NE(OpenMenu(), 0u);
    CloseMenu();
    EXPECT_EQ(screen.DockedIcons().size(), 1u);
    EXPECT_TRUE(wendlow.Running());
}

TEST_F(TrayDesktop, WithoutATrayHostTheProgramSaysSoAfterTheGracePeriodAndEnds)
{
    auto start = std::chrono::steady_clock::now();
    Process wendlow(WendlowCommand(), {"WENDLOW_TRAY_GRACE_MS=2000"});
    std::vector<Window> boxes;
    ASSERT_TRUE(WaitFor([&] { return !(boxes = screen.TopLevels("Wendlow")).empty(); }, 20000));
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, 1.9);
    Screenshot(ShotsDir() + "/no-tray-host.png");
    EXPECT_TRUE(wendlow.Running());
    Xdotool({"key", "Return"});
    int status = wendlow.WaitExit();
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -1);  // ended by itself
}

TEST_F(TrayDesktop, TheFirstStartAsksForThePostServerOnceAndStaysResident)
{
    ASSERT_TRUE(tray.Start());
    WriteOptions("");
    Process wendlow(WendlowCommand());
    std::vector<Window> prompts;
    ASSERT_TRUE(WaitFor([&] { return (prompts = screen.TopLevels("Post Server")).size() == 1; }));
    EXPECT_TRUE(screen.KeptAbove(prompts[0]));
    // The icon is there before the prompt.
    EXPECT_EQ(screen.DockedIcons().size(), 1u);
    Screenshot(ShotsDir() + "/post-server-prompt.png");
    Xdotool({"type", "--delay", "20", "mail.example.org"});
    Xdotool({"key", "Return"});
    ASSERT_TRUE(WaitFor([&] { return screen.TopLevels("Post Server").empty(); }));
    EXPECT_NE(ProfileText().find("POS=mail.example.org"), std::string::npos) << ProfileText();
    EXPECT_TRUE(wendlow.Running());
    EXPECT_EQ(screen.DockedIcons().size(), 1u);
}

TEST_F(TrayDesktop, ACommandLineSendNeedsNoTrayHost)
{
    SmtpSink sink;
    ASSERT_GT(sink.Port(), 0);
    WriteOptions("POS=127.0.0.1:" + std::to_string(sink.Port()) + "\nEM=me@example.org");
    auto start = std::chrono::steady_clock::now();
    Process wendlow(WendlowCommand({"Ann Example", "ann@example.org"}));
    EXPECT_EQ(wendlow.WaitExit(), 0) << wendlow.Output();
    // No grace period for a host that the send does not need.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
    EXPECT_EQ(sink.Messages().size(), 1u);
}

TEST_F(TrayDesktop, ACommandLineSendAsksForAMissingPostServerFirst)
{
    ASSERT_TRUE(tray.Start());
    SmtpSink sink;
    WriteOptions("EM=me@example.org");
    Process wendlow(WendlowCommand({"Ann Example", "ann@example.org"}));
    ASSERT_TRUE(WaitFor([&] { return screen.TopLevels("Post Server").size() == 1; }));
    EXPECT_EQ(screen.DockedIcons().size(), 1u);  // the icon is there during the send
    Xdotool({"type", "--delay", "20", "127.0.0.1:" + std::to_string(sink.Port())});
    Xdotool({"key", "Return"});
    EXPECT_EQ(wendlow.WaitExit(), 0) << wendlow.Output();
    EXPECT_EQ(sink.Messages().size(), 1u);
    EXPECT_TRUE(screen.DockedIcons().empty());
}

TEST_F(TrayDesktop, ACancelledPromptLeavesThePostServerEmptyAndTheProgramResident)
{
    ASSERT_TRUE(tray.Start());
    for (int start = 1; start <= 2; ++start) {
        WriteOptions("EM=me@example.org");
        Process wendlow(WendlowCommand());
        // Asked again at each start, since nothing was stored.
        ASSERT_TRUE(WaitFor([&] { return screen.TopLevels("Post Server").size() == 1; })) << start;
        Xdotool({"type", "--delay", "20", "typed but cancelled"});
        Xdotool({"key", "Escape"});
        ASSERT_TRUE(WaitFor([&] { return screen.TopLevels("Post Server").empty(); })) << start;
        EXPECT_EQ(ProfileText().find("POS"), std::string::npos) << ProfileText();
        EXPECT_TRUE(wendlow.Running()) << start;
        EXPECT_EQ(screen.DockedIcons().size(), 1u) << start;
    }
}

TEST_F(TrayDesktop, ACommandLineSendAfterACancelledPromptFailsInAMessageBox)
{
    ASSERT_TRUE(tray.Start());
    SmtpSink sink;
    WriteOptions("EM=me@example.org");
    Process wendlow(WendlowCommand({"Ann Example", "ann@example.org"}));
    ASSERT_TRUE(WaitFor([&] { return screen.TopLevels("Post Server").size() == 1; }));
    Xdotool({"key", "Escape"});
    // The send goes on with an empty server name, and its failure is shown.
    ASSERT_TRUE(WaitFor([&] { return screen.TopLevels("Wendlow").size() == 1; }));
    Screenshot(ShotsDir() + "/send-failed.png");
    EXPECT_TRUE(wendlow.Running());
    Xdotool({"key", "Return"});
    int status = wendlow.WaitExit();
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -1);
    EXPECT_TRUE(sink.Messages().empty());
}
