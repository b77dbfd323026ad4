// Opening addresses: the command line of the fallback, the failure texts, and
// OpenInBrowser against a fake xdg-open and fake MIME associations.
#include "about/link_launch.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

#include "platform/msgbox.h"
#include "platform/shell.h"
#include "tests/about/fixtures.h"
#include "tests/support/message_boxes.h"
#include "tests/support/test_env.h"

namespace {

// The template is cut into words first and the address put in afterwards, so an address with
// blanks or quotes stays within one word. Without a placeholder the address becomes the last word,
// an empty template gives the address alone, and a quote left open gives no arguments at all.
TEST(BrowserArguments, EachPlaceholderBecomesTheAddressInItsWord)
{
    using V = std::vector<std::string>;
    // The address itself holds %1, quotes and a blank: replacing a second time, or splitting after
    // the replacement, would change it and fail the comparison.
    const std::string url = "http://example.org/%1?b=\"1 2\"";
    const std::pair<const char*, std::optional<V>> cases[] = {
        {"\"/opt/web/browser\" \"%1\" -tail", V{"/opt/web/browser", url, "-tail"}},
        {"browser %1 -x --to=\"%1\"", V{"browser", url, "-x", "--to=" + url}},
        {"browser -nohome", V{"browser", "-nohome", url}},
        {"", V{url}},
        {"browser \"%1", std::nullopt},
    };
    for (const auto& [templ, expected] : cases)
        EXPECT_EQ(BrowserArguments(templ, url), expected) << templ;
}

class MessageBoxes : public ::testing::Test {
protected:
    // gtest builds the fixture anew for each test, so the count of boxes checked at the end starts
    // from zero.
    testenv::MessageBoxCapture capture;
};

// Codes with a text of their own and codes without one are mixed here; the latter, 1, 4, 33 and
// -7, must show their number, sign included.
TEST_F(MessageBoxes, ShowOpenErrorGivesTheTextForEachCode)
{
    const std::pair<LONG, const char*> cases[] = {
        {0, "The operating system is out\nof memory or resources."},
        {2, "The specified file was not found."},
        {3, "The specified path was not found."},
        {5, "The operating system denied\naccess to the specified file."},
        {8, "There was not enough memory to complete the operation."},
        {11, "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."},
        {26, "A sharing violation occurred. "},
        {27, "The filename association is\nincomplete or invalid."},
        {28, "The DDE transaction could not\nbe completed because the request timed out."},
        {29, "The DDE transaction failed."},
        {30, "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed."},
        {31, "There is no application associated\nwith the given filename extension."},
        {32, "The specified dynamic-link library was not found."},
        {1, "Unknown Error (1) occurred."},
        {4, "Unknown Error (4) occurred."},
        {33, "Unknown Error (33) occurred."},
        {-7, "Unknown Error (-7) occurred."},
    };
    for (const auto& [code, text] : cases) {
        ShowOpenError(code);
        // Stops the test here, since back() on an empty list is undefined.
        ASSERT_FALSE(capture.boxes.empty()) << code;
        EXPECT_EQ(capture.boxes.back().text, std::string("Can't open link:\n\n") + text) << code;
        EXPECT_EQ(capture.boxes.back().type, MB_OK | MB_ICONEXCLAMATION) << code;
    }
    // One box per code: the loop looks only at the last box, so a second identical one would show
    // up only in this count.
    EXPECT_EQ(capture.boxes.size(), std::size(cases));
}

// An address that a command interpreter would take apart.
const std::string kTrickyUrl = "http://example.org/a b;touch PWNED&x=$(id)|'q'\"";

TEST_F(FakeDesktop, TheShellAcceptsAndGetsTheAddressAsOneArgument)
{
    // The fake xdg-open exits with 0, which counts as success and must keep the fallback from
    // running.
    FakeOpener(0);
    Associate("never.desktop", "/no/such/browser %u");  // would give 3 if it were tried
    LONG result = OpenInBrowser(kTrickyUrl, 5);
    // Results above 32 mean success, as with ShellExecute; 32 and below are error codes.
    EXPECT_GT(result, 32);
    auto args = Recorded("opened");
    ASSERT_TRUE(args);
    EXPECT_EQ(*args, std::vector<std::string>{kTrickyUrl});
}

TEST_F(FakeDesktop, ShellWithoutAssociationAndNoRegisteredBrowserGives31)
{
    // Either exit status leads on to the fallback, which finds no handler because this test
    // associates none.
    for (int status : {3, 4}) {
        FakeOpener(status);
        EXPECT_EQ(OpenInBrowser("http://example.org/", 5), 31) << "xdg-open exit " << status;
    }
}

TEST_F(FakeDesktop, MissingOpenerGivesFileNotFound)
{
    // With PATH cut down to the fixture's own folder, an xdg-open installed on the machine can't
    // be found, and this test has put no fake one there.
    setenv("PATH", Path("bin").c_str(), 1);
    EXPECT_EQ(OpenInBrowser("http://example.org/", 1), 2);
}

TEST_F(FakeDesktop, FallbackStartsTheRegisteredBrowserWithTheAddressAsOneArgument)
{
    FakeOpener(3);
    Recorder("bin/web browser", "browsed", 0);
    // The program's path holds a blank, so it has to be quoted to stay one word of the Exec line.
    const std::string browser = "\"" + Path("bin/web browser") + "\" ";
    const std::string& u = kTrickyUrl;
    using V = std::vector<std::string>;
    // The field code is replaced where it stands, the words after it kept.
    const std::pair<std::string, V> cases[] = {
        {"--new-window %u --kept", {"--new-window", u, "--kept"}},
        {"%U --private", {u, "--private"}},
        {"--url=%f -x", {"--url=" + u, "-x"}},
        {"%F", {u}},
        {R"(%i --a "quoted \\"word\\"" %c %k 100%% %d %D %n %N %v %m %u)", {"--a", "quoted \"word\"", "100%", u}},
        {"-nohome", {"-nohome", u}},
    };
    // In the longest case the entry's own escapes go first, turning \\" into \", and the quoting
    // then turns that into a plain quote. 100%% becomes 100%, %u becomes the address, and the
    // other codes leave no empty words behind, so four arguments remain.
    for (const auto& [tail, expected] : cases) {
        // Without this, a case that starts nothing could be judged by the arguments recorded for
        // the case before.
        QFile::remove(QString::fromStdString(Path("browsed")));
        Associate("fake-web.desktop", browser + tail);
        EXPECT_GT(OpenInBrowser(u, 1), 32) << tail;
        auto args = Recorded("browsed");
        ASSERT_TRUE(args) << tail;
        EXPECT_EQ(*args, expected) << tail;
    }
    // The address contains "touch PWNED"; had a shell interpreted it, that file would now exist in
    // the working folder or beside the browser.
    EXPECT_FALSE(QFile::exists("PWNED"));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("bin/PWNED"))));
}

TEST_F(FakeDesktop, FallbackThatCannotStartGivesTheLoadersCode)
{
    FakeOpener(4);
    // A bare name that isn't found gives 2, a path through a missing folder gives 3, and something
    // that exists but can't be executed gives 5.
    const std::pair<std::string, LONG> cases[] = {
        {"no-such-browser-anywhere %u", 2},
        {Path("gone/browser") + " %u", 3},
        {Path("data/applications") + " %u", 5},  // a folder is no program
    };
    for (const auto& [exec, code] : cases) {
        Associate("broken.desktop", exec);
        EXPECT_EQ(OpenInBrowser("http://example.org/", 1), code) << exec;
    }
}

TEST_F(FakeDesktop, RegistryReadsGiveTheDefaultHandlerAndItsCommand)
{
    std::string value = "unchanged";
    // Nothing is associated yet, so the read fails with a nonzero code and must leave the caller's
    // string alone.
    EXPECT_NE(ReadClassesRootDefault(".htm", value), 0);
    EXPECT_EQ(value, "unchanged");

    // The user's default wins over the data folders' cache; a default that is not installed is passed over.
    testenv::WriteFile(Path("data/applications/mimeinfo.cache"), "[MIME Cache]\ntext/html=cached.desktop;\n");
    testenv::WriteFile(Path("data/applications/cached.desktop"), "[Desktop Entry]\nExec=cached %U\n");
    EXPECT_EQ(ReadClassesRootDefault(".htm", value), 0);
    EXPECT_EQ(value, "cached.desktop");
    // The first name in the list has no desktop file, so the second is taken, ahead of the
    // cached.desktop found just before.
    testenv::WriteFile(Path("config/mimeapps.list"),
                       "[Default Applications]\ntext/html=missing.desktop;mine.desktop;\n");
    testenv::WriteFile(Path("data/applications/mine.desktop"), "[Desktop Entry]\nExec[de]=nein\nExec=mine %u\n");
    EXPECT_EQ(ReadClassesRootDefault(".htm", value), 0);
    EXPECT_EQ(value, "mine.desktop");

    // Exec lines are turned into templates of the kind BrowserArguments takes. File and address
    // codes become a quoted %1, while %i, %c and %k vanish but keep the blanks around them, hence
    // four blanks after "app". A line without a code gets no %1.
    const std::pair<const char*, const char*> execs[] = {
        {"browser %u", "browser \"%1\""},
        {"browser --new %U --x", "browser --new \"%1\" --x"},
        {"app %i %c %k %F", "app    \"%1\""},
        {"tool 100%% %f", "tool 100% \"%1\""},
        {"/opt/My\\sApps/web %u", "/opt/My Apps/web \"%1\""},
        {"plain-browser", "plain-browser"},
    };
    for (const auto& [exec, templ] : execs) {
        // The same file is rewritten for each case, so the command has to be read afresh on each
        // call.
        testenv::WriteFile(Path("data/applications/mine.desktop"), std::string("[Desktop Entry]\nExec=") + exec + "\n");
        EXPECT_EQ(ReadClassesRootDefault("mine.desktop\\shell\\open\\command", value), 0) << exec;
        EXPECT_EQ(value, templ) << exec;
    }

    // A value longer than the registry buffer counts as missing.
    value = "unchanged";
    testenv::WriteFile(Path("data/applications/mine.desktop"),
                       "[Desktop Entry]\nExec=/opt/" + std::string(300, 'x') + " %u\n");
    EXPECT_NE(ReadClassesRootDefault("mine.desktop\\shell\\open\\command", value), 0);
    // No desktop file of this name was written; this failure, like the one for the overlong
    // command, must not touch the value.
    EXPECT_NE(ReadClassesRootDefault("other.desktop\\shell\\open\\command", value), 0);
    EXPECT_EQ(value, "unchanged");
}

}  // namespace
