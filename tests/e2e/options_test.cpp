// The Options sheet from the real tray menu: what it stores is what the next send
// and the next start go by.
#include <gtest/gtest.h>

#include "tests/app/process.h"
#include "tests/e2e/harness.h"

using namespace e2e;

namespace {

class OptionsOnTheDesktop : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tray.Start()); }

    // Opens the icon's menu and presses the keys in it.
    void Menu(std::vector<std::string> keys)
    {
        std::vector<Window> icons;
        ASSERT_TRUE(WaitFor([&] { return (icons = screen.DockedIcons()).size() == 1; }));
        Xdotool({"mousemove", "--window", std::to_string(icons[0]), "10", "10", "click", "3"});
        ASSERT_TRUE(WaitFor([&] { return screen.Popups().size() == 1; }));
        keys.insert(keys.begin(), "key");
        Xdotool(keys);
    }
    void OpenOptions()
    {
        Menu({"Down", "Down", "Return"});  // "&Options..."
        ASSERT_TRUE(WaitFor([&] { return screen.TopLevels("Options").size() == 1; }));
    }

    Screen screen;
    TrayHost tray;
};

}  // namespace

TEST_F(OptionsOnTheDesktop, AChangedPostServerCarriesTheNextMessage)
{
    SmtpSink sink;
    ASSERT_GT(sink.Port(), 0);
    // The stored server answers nobody; only the one entered in the sheet does.
    WriteOptions("POS=127.0.0.1:1\nEM=me@example.org");
    Process wendlow(WendlowCommand());

    ASSERT_NO_FATAL_FAILURE(OpenOptions());
    Screenshot(ShotsDir() + "/options-sheet.png");
    // To "Server Settings" by keyboard, past "Advanced"; its field has the focus.
    Xdotool({"key", "ctrl+Tab", "ctrl+Tab", "ctrl+a"});
    Xdotool({"type", "--delay", "20", "127.0.0.1:" + std::to_string(sink.Port())});
    Screenshot(ShotsDir() + "/options-server-settings.png");
    Xdotool({"key", "Return"});
    ASSERT_TRUE(WaitFor([&] { return screen.TopLevels("Options").empty(); }));
    EXPECT_NE(ProfileText().find("POS=127.0.0.1:" + std::to_string(sink.Port())), std::string::npos) << ProfileText();

    // The next send reads the profile afresh.
    Process send(WendlowCommand({"Ann Example", "ann@example.org", "", "Minutes"}));
    EXPECT_EQ(send.WaitExit(), 0) << send.Output();
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_NE(sink.Envelope(1).find("ann@example.org"), std::string::npos) << sink.Envelope(1);
    EXPECT_NE(sink.Messages()[0].find("Subject: Minutes"), std::string::npos) << sink.Messages()[0];
    EXPECT_TRUE(wendlow.Running());
}

TEST_F(OptionsOnTheDesktop, AnEmptiedPostServerIsAskedForAtTheNextStart)
{
    WriteOptions("POS=mail.example.org");
    {
        Process wendlow(WendlowCommand());
        ASSERT_NO_FATAL_FAILURE(OpenOptions());
        Xdotool({"key", "ctrl+Tab", "ctrl+Tab", "ctrl+a", "BackSpace", "Return"});
        ASSERT_TRUE(WaitFor([&] { return screen.TopLevels("Options").empty(); }));
        EXPECT_NE(ProfileText().find("POS=\n"), std::string::npos) << ProfileText();
        Menu({"Up", "Return"});  // "E&xit"
        ASSERT_EQ(wendlow.WaitExit(), 0);
    }
    Process again(WendlowCommand());
    EXPECT_TRUE(WaitFor([&] { return screen.TopLevels("Post Server").size() == 1; }));
}
