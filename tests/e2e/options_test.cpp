// The Options sheet from the real tray menu: what it stores is what the next send
// and the next start go by.
#include <gtest/gtest.h>

#include "tests/support/process.h"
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
        Menu({"Down", "Down", "Down", "Down", "Return"});  // "&Options..."
        ASSERT_TRUE(WaitFor([&] { return screen.TopLevels("Options").size() == 1; }));
    }

    Screen screen;
    TrayHost tray;
};

}  // namespace

TEST_F(OptionsOnTheDesktop, WhatTheSheetStoresGoesIntoTheNextMessage)
{
    SmtpSink sink;
    ASSERT_GT(sink.Port(), 0);
    // The stored server answers nobody; only the one entered in the sheet does.
    WriteOptions("POS=127.0.0.1:1\nEM=old@example.org");
    Process wendlow(WendlowCommand());

    ASSERT_NO_FATAL_FAILURE(OpenOptions());
    Screenshot(ShotsDir() + "/options-sheet.png");
    // General: the return address has the focus; then the box, which enables the text.
    Xdotool({"key", "ctrl+a"});
    Xdotool({"type", "--delay", "20", "me@example.org"});
    Xdotool({"key", "Tab", "space", "Tab"});
    Xdotool({"type", "--delay", "20", "Kind regards"});
    Screenshot(ShotsDir() + "/options-general-typed.png");
    // To "Server Settings" by keyboard, past "Advanced"; its field has the focus.
    Xdotool({"key", "shift+Tab", "ctrl+Tab", "ctrl+Tab", "ctrl+a"});
    Xdotool({"type", "--delay", "20", "127.0.0.1:" + std::to_string(sink.Port())});
    Screenshot(ShotsDir() + "/options-server-typed.png");
    Xdotool({"key", "Return"});
    ASSERT_TRUE(WaitFor([&] { return screen.TopLevels("Options").empty(); }));
    EXPECT_NE(ProfileText().find("POS=127.0.0.1:" + std::to_string(sink.Port())), std::string::npos) << ProfileText();

    // The composer of the same resident program reads the profile afresh.
    Menu({"Down", "Return"});  // "&Send an EMail"
    ASSERT_TRUE(WaitFor([&] { return screen.TopLevels("New EMail").size() == 1; })) << wendlow.Output();
    Xdotool({"type", "--delay", "20", "Ann Example\tann@example.org\tMinutes\tHello Ann,"});
    Xdotool({"key", "Tab", "Return"});  // "Send"
    ASSERT_TRUE(WaitFor([&] { return sink.Messages().size() == 1; })) << wendlow.Output();
    EXPECT_NE(sink.Envelope(1).find("me@example.org"), std::string::npos) << sink.Envelope(1);
    std::string m = sink.Messages()[0];
    EXPECT_NE(m.find("\r\nFrom: me@example.org\r\n"), std::string::npos) << m;
    EXPECT_NE(m.find("Subject: Minutes"), std::string::npos) << m;
    EXPECT_NE(m.find("Hello Ann,"), std::string::npos) << m;
    EXPECT_NE(m.find("Kind regards"), std::string::npos) << m;
    EXPECT_TRUE(WaitFor([&] { return screen.TopLevels("Minutes").empty(); }));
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
