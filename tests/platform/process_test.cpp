// Profile commands: split as a desktop entry's Exec line, run without a shell.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/process.h"

namespace {

TEST(ExecLine, SplitsAsADesktopEntryDoes)
{
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
    // Inside double quotes a backslash is dropped before a quote, a dollar sign or another
    // backslash, and kept before other characters such as n: \$HOME gives $HOME with nothing
    // expanded, and \n stays two characters. Empty quotes add nothing to the word they touch, so
    // x"" is x.
    const Case cases[] = {
        {"pass show mail", {"pass", "show", "mail"}},
        {"  secret-tool\tlookup  user ann ", {"secret-tool", "lookup", "user", "ann"}},
        {"pass show \"mail/my account\"", {"pass", "show", "mail/my account"}},
        {"echo \"a \\\"b\\\" \\$HOME \\\\ \\n\"", {"echo", "a \"b\" $HOME \\ \\n"}},
        {"cat '/tmp/a b'", {"cat", "'/tmp/a", "b'"}},  // single quotes are no quotes here
        {"x\"\"", {"x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> words;
        EXPECT_TRUE(platform::SplitExecLine(c.line, words));
        EXPECT_EQ(words, c.words);
    }
    std::vector<std::string> words;
    EXPECT_FALSE(platform::SplitExecLine("pass show \"mail", words));
}

TEST(ExecLine, FirstLineOfTheOutputOrWhyNot)
{
    struct Case {
        std::vector<std::string> words;
        bool ok;
        std::string result;  // the line, or the reason
    };
    // The words go to the program as they are, so printf itself turns its \r\n into a line end,
    // and both characters are cut from the result. Shell syntax needs an explicit sh -c.
    const Case cases[] = {
        {{"printf", "first\\r\\nsecond\\n"}, true, "first"},
        {{"printf", "no line end"}, true, "no line end"},
        {{"sh", "-c", "yes long-output | head -c 2000000"}, true, "long-output"},  // more than a pipe holds
        {{"sh", "-c", "echo partial; exit 3"}, false, "\"sh\" failed with status 3"},
        {{"no-such-program-here"}, false, "\"no-such-program-here\" cannot be started: No such file or directory"},
        {{}, false, "the command is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        std::string line, error;
        EXPECT_EQ(platform::FirstLineOfCommand(c.words, line, error, 10000), c.ok);
        EXPECT_EQ(c.ok ? line : error, c.result);
        // A command that fails gives no line, even if it printed one first, as "partial" above.
        if (!c.ok) {
            EXPECT_EQ(line, "");
        }
    }
    std::string line, error;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::FirstLineOfCommand({"sleep", "30"}, line, error, 200));
    // Far below the 30 seconds of the sleep, so the call cannot have waited for it to end, yet
    // with room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(error, "\"sleep\" did not finish in time");
}

}  // namespace
