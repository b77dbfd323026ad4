// The composer on a real desktop: opened from the real tray icon, typed into with
// the keyboard, and sent to a real SMTP server.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/process.h"
#include "tests/e2e/harness.h"

using namespace e2e;

namespace {

// A loopback port where nobody listens.
int ClosedPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    close(fd);
    return ntohs(a.sin_port);
}

Window OpenComposer(Screen& screen, Process& wendlow)
{
    std::vector<Window> icons;
    EXPECT_TRUE(WaitFor([&] { return (icons = screen.DockedIcons()).size() == 1; }));
    if (icons.empty())
        return 0;
    Xdotool({"mousemove", "--window", std::to_string(icons[0]), "10", "10", "click", "--repeat", "2", "--delay", "80", "1"});
    std::vector<Window> composers;
    EXPECT_TRUE(WaitFor([&] { return (composers = screen.TopLevels("New EMail")).size() == 1; })) << wendlow.Output();
    return composers.empty() ? 0 : composers[0];
}

}  // namespace

TEST(ComposerDesktop, DoubleClickTypeSendAndTheMessageArrives)
{
    Screen screen;
    TrayHost tray;
    ASSERT_TRUE(tray.Start());
    SmtpSink sink;
    ASSERT_GT(sink.Port(), 0);
    WriteOptions("POS=127.0.0.1:" + std::to_string(sink.Port()) + "\nEM=me@example.org");
    Process wendlow(WendlowCommand());
    ASSERT_NE(OpenComposer(screen, wendlow), 0u);
    Screenshot(ShotsDir() + "/composer-desktop-empty.png");

    // The focus starts in "To:"; Tab goes on through the boxes to the body.
    Xdotool({"type", "--delay", "20", "Ann Example"});
    Xdotool({"key", "Tab"});
    Xdotool({"type", "--delay", "20", "ann@example.org"});
    Xdotool({"key", "Tab"});
    Xdotool({"type", "--delay", "20", "Weekly report"});
    // The caption follows the subject.
    ASSERT_TRUE(WaitFor([&] { return screen.TopLevels("Weekly report").size() == 1; }));
    Xdotool({"key", "Tab"});
    Xdotool({"type", "--delay", "20", "Hello Ann,"});
    Xdotool({"key", "Return"});
    Xdotool({"type", "--delay", "20", "all is well."});
    Screenshot(ShotsDir() + "/composer-desktop-typed.png");
    // Tab from the body to "Send", which Enter presses.
    Xdotool({"key", "Tab", "Return"});

    ASSERT_TRUE(WaitFor([&] { return sink.Messages().size() == 1; })) << wendlow.Output();
    std::string m = sink.Messages()[0];
    EXPECT_NE(m.find("\r\nTo: Ann Example<ann@example.org>\r\nSubject: Weekly report\r\n"), std::string::npos) << m;
    EXPECT_EQ(m.substr(m.find("\r\n\r\n") + 4), "Hello Ann,\r\nall is well.\r\n\r\n");
    // "Close" is missing: the composer closes, the program stays.
    EXPECT_TRUE(WaitFor([&] { return screen.TopLevels("Weekly report").empty(); }));
    EXPECT_TRUE(wendlow.Running());
    std::string profile = ProfileText();
    EXPECT_NE(profile.find("Ann Example"), std::string::npos) << profile;
    EXPECT_NE(profile.find("ann@example.org"), std::string::npos) << profile;
}

TEST(ComposerDesktop, CompletionAndAFailedSendOnTheDesktop)
{
    Screen screen;
    TrayHost tray;
    ASSERT_TRUE(tray.Start());
    WriteOptions("POS=127.0.0.1:" + std::to_string(ClosedPort()) +
                 "\nEM=me@example.org\n[History]\nTo\\0=Smithers\nTo\\1=Smith\nTo\\Max=2\n");
    Process wendlow(WendlowCommand());
    ASSERT_NE(OpenComposer(screen, wendlow), 0u);
    Xdotool({"type", "--delay", "20", "smi"});
    Screenshot(ShotsDir() + "/composer-desktop-completing.png");
    Xdotool({"type", "--delay", "20", "th"});
    Xdotool({"key", "Tab"});
    Xdotool({"type", "--delay", "20", "s@example.org"});
    Xdotool({"key", "Tab"});
    Xdotool({"type", "--delay", "20", "Test"});
    // Enter in a box is "Send"; nobody answers at the Post Server.
    Xdotool({"key", "Return"});
    ASSERT_TRUE(WaitFor([&] { return screen.TopLevels("Wendlow").size() == 1; })) << wendlow.Output();
    Screenshot(ShotsDir() + "/composer-desktop-failed.png");
    Xdotool({"key", "Return"});
    ASSERT_TRUE(WaitFor([&] { return screen.TopLevels("Wendlow").empty(); }));
    // The composer stays, with its caption (and every field) as it was.
    EXPECT_EQ(screen.TopLevels("Test").size(), 1u);
    Screenshot(ShotsDir() + "/composer-desktop-after-failure.png");
    // The completed name was listed already: the history is written back unchanged.
    std::string profile = ProfileText();
    EXPECT_NE(profile.find("To\\Max=2"), std::string::npos) << profile;
    EXPECT_NE(profile.find("Add\\0=s@example.org"), std::string::npos) << profile;
    Xdotool({"key", "Escape"});
    EXPECT_TRUE(WaitFor([&] { return screen.TopLevels("Test").empty(); }));
    EXPECT_TRUE(wendlow.Running());
}
