// One resident program per session, over the session bus: later starts hand their
// wish to the one that runs; without a bus every start is on its own, as before.
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

using namespace e2e;

namespace {

class OneInstance : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteOptions("POS=smtp.example.org");
        ASSERT_TRUE(tray.Start());
    }
    bool Composers(std::size_t n)
    {
        return WaitFor([&] { return screen.TopLevels("New EMail").size() == n; });
    }
    bool Icons(std::size_t n)
    {
        return WaitFor([&] { return screen.DockedIcons().size() == n; });
    }

    Screen screen;
    TrayHost tray;
};

}  // namespace

TEST_F(OneInstance, ALaterStartOpensTheComposerOfTheFirstAndEnds)
{
    Process first(WendlowCommand());
    ASSERT_TRUE(Icons(1));

    Process second(WendlowCommand());
    EXPECT_EQ(second.WaitExit(), 0) << second.Output();
    EXPECT_TRUE(Composers(1));

    // With one open, it comes forward; no second one opens.
    Process third(WendlowCommand({"--compose"}));
    EXPECT_EQ(third.WaitExit(), 0) << third.Output();
    EXPECT_EQ(screen.TopLevels("New EMail").size(), 1u);
    EXPECT_EQ(screen.DockedIcons().size(), 1u);
    EXPECT_TRUE(first.Running());
    EXPECT_EQ(first.Output(), "");
}

TEST_F(OneInstance, ComposeStartsTheResidentProgramWhenNoneRuns)
{
    Process first(WendlowCommand({"--compose"}));
    EXPECT_TRUE(Icons(1));
    ASSERT_TRUE(Composers(1));
    Xdotool({"key", "Escape"});
    ASSERT_TRUE(Composers(0));
    EXPECT_TRUE(first.Running());

    Process second(WendlowCommand());
    EXPECT_EQ(second.WaitExit(), 0) << second.Output();
    EXPECT_TRUE(Composers(1));
}

TEST_F(OneInstance, WithoutASessionBusEachStartIsOnItsOwn)
{
    const std::vector<std::string> noBus = {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"};
    Process first(WendlowCommand(), noBus);
    ASSERT_TRUE(Icons(1));
    Process second(WendlowCommand({"--compose"}), noBus);
    EXPECT_TRUE(Icons(2));
    EXPECT_TRUE(Composers(1));
    EXPECT_TRUE(first.Running());
    EXPECT_TRUE(second.Running());
}
