// The resident program with a StatusNotifierItem host: our own small watcher on the
// test's private session bus, no XEmbed tray.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <sstream>

#include "tests/e2e/harness.h"
#include "tests/support/test_env.h"

using namespace e2e;

namespace {

class StatusNotifierDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteOptions("POS=smtp.example.org");
        StartWatcher();
    }
    void StartWatcher()
    {
        std::filesystem::remove(state);
        watcher = std::make_unique<Process>(std::vector<std::string>{WENDLOW_BINARY_DIR "/tests/e2e/sni_watcher", state});
        ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(state); })) << watcher->Output();
    }
    // The items the watcher holds.
    std::vector<std::string> Items()
    {
        std::istringstream in(testenv::ReadFile(state));
        std::vector<std::string> items;
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                items.push_back(line);
        return items;
    }
    std::string OneItem()
    {
        std::vector<std::string> items;
        EXPECT_TRUE(WaitFor([&] { return (items = Items()).size() == 1; })) << testenv::ReadFile(state);
        return items.empty() ? "" : items[0];
    }
    // What a host does when the user asks the item for its menu, or activates it.
    void Call(const std::string& item, const std::string& method)
    {
        std::string service = item.substr(0, item.find('/'));
        Capture({"dbus-send", "--session", "--type=method_call", "--dest=" + service, "/StatusNotifierItem",
                 "org.kde.StatusNotifierItem." + method, "int32:700", "int32:12"});
    }
    // The item's exported menu as a host reads it over DBusMenu: per item its label
    // or "separator", and " (disabled)" where it cannot be chosen.
    std::vector<std::string> ExportedMenu(const std::string& item)
    {
        std::string service = item.substr(0, item.find('/'));
        std::string path = Capture({"dbus-send", "--session", "--print-reply", "--dest=" + service, "/StatusNotifierItem",
                                    "org.freedesktop.DBus.Properties.Get", "string:org.kde.StatusNotifierItem", "string:Menu"});
        std::smatch m;
        if (!std::regex_search(path, m, std::regex("object path \"([^\"]+)\"")) || m[1] == "/NO_DBUSMENU")
            return {"no menu: " + path};
        std::string layout = Capture({"dbus-send", "--session", "--print-reply", "--dest=" + service, m[1],
                                      "com.canonical.dbusmenu.GetLayout", "int32:0", "int32:-1", "array:string:"});
        // Each item is a struct of its id, its properties and its children; the first
        // is the root's.
        std::vector<std::string> items;
        std::regex start("struct \\{\\s+int32 \\d+");
        std::vector<std::string> chunks(std::sregex_token_iterator(layout.begin(), layout.end(), start, -1), {});
        auto prop = [](const std::string& chunk, const std::string& key) {
            std::smatch v;
            std::regex r("string \"" + key + "\"\\s+variant\\s+(?:string \"([^\"]*)\"|boolean (\\w+))");
            return std::regex_search(chunk, v, r) ? (v[1].matched ? v[1].str() : v[2].str()) : std::string();
        };
        for (std::size_t i = 2; i < chunks.size(); ++i) {
            std::string type = prop(chunks[i], "type");
            items.push_back((type == "separator" ? type : prop(chunks[i], "label")) + (prop(chunks[i], "enabled") == "false" ? " (disabled)" : ""));
        }
        return items;
    }
    // Asks the one item for its menu; the popup that opens. Right after a watcher
    // came, the item it holds may still be on its way out (the program puts its icon
    // back), so the question is asked again of the item then held.
    std::vector<Window> ItemMenu()
    {
        std::vector<Window> popups;
        for (int attempt = 0; attempt < 5 && popups.empty(); ++attempt) {
            std::string item = OneItem();
            if (item.empty())
                break;
            Call(item, "ContextMenu");
            WaitFor([&] { return (popups = screen.Popups()).size() == 1; }, 2000);
        }
        return popups;
    }

    std::string state = testenv::TempDir() + "/sni-items";
    std::unique_ptr<Process> watcher;
    Screen screen;
};

}  // namespace

TEST_F(StatusNotifierDesktop, TheItemRegistersAnswersAndComesBackToANewWatcher)
{
    Process wendlow(WendlowCommand());
    std::string item = OneItem();
    ASSERT_NE(item, "");
    EXPECT_TRUE(screen.DockedIcons().empty());  // no XEmbed icon beside it

    // Hosts that draw the menu read the popup's items, mnemonics and states.
    EXPECT_EQ(ExportedMenu(item), (std::vector<std::string>{"_Send an EMail", "Out_box...", "Send _Now", "separator", "_Options...", "separator",
                                                             "_About Wendlow...", "separator", "E_xit"}));

    // The host's context-menu request is the right button's release: the menu opens.
    ASSERT_EQ(ItemMenu().size(), 1u);
    Screenshot(ShotsDir() + "/sni-menu.png");
    Xdotool({"key", "Escape"});
    ASSERT_TRUE(WaitFor([&] { return screen.Popups().empty(); }));

    // Primary activation stands for the double-click: the default command (the
    // composer), no menu.
    Call(item, "Activate");
    ASSERT_TRUE(WaitFor([&] { return screen.TopLevels("New EMail").size() == 1; }));
    EXPECT_TRUE(screen.Popups().empty());
    Xdotool({"key", "Escape"});
    ASSERT_TRUE(WaitFor([&] { return screen.TopLevels("New EMail").empty(); }));
    EXPECT_TRUE(wendlow.Running());

    // A watcher that comes anew gets the item once, and it answers.
    watcher->Signal(SIGTERM);
    watcher->WaitExit();
    ASSERT_FALSE(watcher->Running());
    StartWatcher();
    ASSERT_EQ(ItemMenu().size(), 1u);
    EXPECT_EQ(Items().size(), 1u);

    // "E&xit" takes the item away and ends the program.
    Xdotool({"key", "Up", "Return"});
    EXPECT_EQ(wendlow.WaitExit(), 0);
    EXPECT_TRUE(WaitFor([&] { return Items().empty(); }));
}
