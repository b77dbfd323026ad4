// The sendmail interface's options.
#include <gtest/gtest.h>

#include "mail/sendmail_options.h"
#include "tests/support/test_env.h"

using testenv::Joined;

namespace {

// Feeds accepted command lines to ParseSendmailArguments and compares the resulting
// SendmailOptions with a table row. The second test feeds it command lines it must refuse and
// looks for the reason in the error text. Each row gets its own options object, so no setting
// carries over from one row to the next.
TEST(SendmailOptions, TakesWhatSendmailTakes)
{
    struct Case {
        std::vector<std::string> args;
        const char* recipients;
        bool t, dotEnds;
        const char* sender;  // nullptr: none given
        const char* name;
        const char* ignored;
    };
    // Letters can be bundled: "-ti" sets both flags, and "-tf" takes the next argument as its
    // sender. Options still count after a recipient, but "--" ends them, so the "-t" behind it
    // becomes a recipient. In the "-v" row the repeated "-oem" is listed once, and "never" goes
    // with "-N" instead of becoming a recipient.
    const Case cases[] = {
        {{"ann@example.org"}, "ann@example.org", false, true, nullptr, "", ""},
        {{"a@x", "b@y, Bob <c@z>"}, "a@x|b@y|c@z", false, true, nullptr, "", ""},
        {{"-t"}, "", true, true, nullptr, "", ""},
        {{"-t", "extra@x"}, "extra@x", true, true, nullptr, "", ""},
        {{"-i", "a@x"}, "a@x", false, false, nullptr, "", ""},
        {{"-oi", "a@x"}, "a@x", false, false, nullptr, "", ""},
        {{"-o", "i", "a@x"}, "a@x", false, false, nullptr, "", ""},
        {{"-ti"}, "", true, false, nullptr, "", ""},
        {{"-f", "me@x", "a@x"}, "a@x", false, true, "me@x", "", ""},
        {{"-fme@x", "a@x"}, "a@x", false, true, "me@x", "", ""},
        {{"-r", "me@x", "a@x"}, "a@x", false, true, "me@x", "", ""},
        {{"-tf", "me@x"}, "", true, true, "me@x", "", ""},
        {{"-f", "", "a@x"}, "a@x", false, true, "", "", ""},
        {{"-f", "<>", "a@x"}, "a@x", false, true, "", "", ""},
        {{"-f", "Me <me@x>", "a@x"}, "a@x", false, true, "me@x", "", ""},
        {{"-F", "Cron Daemon", "a@x"}, "a@x", false, true, nullptr, "Cron Daemon", ""},
        {{"-FCronDaemon", "-i", "-B8BITMIME", "-oem", "root"}, "root", false, false, nullptr, "CronDaemon",
         "-B8BITMIME|-oem"},
        {{"-v", "-oem", "-odi", "-oem", "-N", "never", "a@x"}, "a@x", false, true, nullptr, "", "-oem|-odi"},
        {{"-bm", "a@x"}, "a@x", false, true, nullptr, "", ""},
        {{"a@x", "-t"}, "a@x", true, true, nullptr, "", ""},
        {{"--", "-t"}, "-t", false, true, nullptr, "", ""},
        {{"-i", "--", "a@x", "-v"}, "a@x|-v", false, false, nullptr, "", ""},
        {{"team: a@x, b@y;"}, "a@x|b@y", false, true, nullptr, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        SendmailOptions o;
        std::string error;
        // ASSERT ends the whole test at the first refused row, since the fields of a failed parse
        // mean nothing here.
        ASSERT_TRUE(ParseSendmailArguments(c.args, o, error)) << error;
        EXPECT_EQ(Joined(o.recipients), c.recipients);
        EXPECT_EQ(o.bFromHeaders, c.t);
        EXPECT_EQ(o.bDotEnds, c.dotEnds);
        // An empty sender ("" or "<>") differs from none given; strSender is empty in both cases,
        // so only bSender tells them apart.
        EXPECT_EQ(o.bSender, c.sender != nullptr);
        EXPECT_EQ(o.strSender, c.sender ? c.sender : "");
        EXPECT_EQ(o.strFullName, c.name);
        EXPECT_EQ(Joined(o.ignored), c.ignored);
    }
}

TEST(SendmailOptions, UsageErrorsSayWhat)
{
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // "-i" alone fails for want of recipients, while "-t" alone passes above. For "-tx" the error
    // names the bad letter, "-x", not the bundle.
    const Case cases[] = {
        {{}, "no recipients"},
        {{"-i"}, "no recipients"},
        {{"-x", "a@x"}, "unknown option -x"},
        {{"-tx"}, "unknown option -x"},
        {{"--verbose", "a@x"}, "unknown option --verbose"},
        {{"a@x", "-f"}, "option -f needs a value"},
        {{"-F"}, "option -F needs a value"},
        {{"-bs"}, "only -bm"},
        {{"--help", "a@x"}, "unknown option --help"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        SendmailOptions o;
        std::string error;
        EXPECT_FALSE(ParseSendmailArguments(c.args, o, error));
        // A substring match, so the wording around the expected part is free to change.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    SendmailOptions o;
    std::string error;
    EXPECT_TRUE(ParseSendmailArguments({"--version"}, o, error) && o.bVersion);
    // Alone, "--help" needs no recipient; followed by an address it is an unknown option, as the
    // last row shows.
    EXPECT_TRUE(ParseSendmailArguments({"--help"}, o, error) && o.bHelp);
}

}  // namespace
