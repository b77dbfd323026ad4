// What a mail reader makes of the messages the command line sends: each case goes to
// aiosmtpd directly and through a real Postfix, and Python's email package reads what
// was delivered back into name, address, subject and text.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <poll.h>
#include <regex>

#include "tests/support/postfix.h"
#include "tests/support/process.h"
#include "tests/support/test_env.h"

namespace {

using e2e::RunWendlow;
using e2e::SmtpSink;

std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

void UsePostServer(int port)
{
    std::filesystem::create_directories(testenv::ConfigHome() + "/Corvane");
    testenv::WriteFile(testenv::ConfigHome() + "/Corvane/Wendlow.conf",
                       "[Options]\nPOS=127.0.0.1:" + std::to_string(port) + "\nEM=me@example.org\n");
}

// Postfix delivers a moment after it has said 250.
std::vector<std::string> WaitForMessages(const SmtpSink& sink, std::size_t n)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<std::string> messages;
    // The list is fetched before the clock is looked at, so the newest one is what gets returned.
    // After 30 seconds it can hold fewer than n messages, and callers have to check the size
    // before they index.
    while ((messages = sink.Messages()).size() < n && std::chrono::steady_clock::now() < deadline)
        ::poll(nullptr, 0, 20);
    return messages;
}

struct Case {
    const char* what;
    std::string name, address, subject, body;
    const char* charset;  // the body's, "" for a message without MIME lines
};

// The phrase has 39 characters, so the loop ends at 129 copies, 5031 characters, and substr cuts
// that to 5000. CASES copies this string while statics are set up in order of definition, so it
// must stay above that table.
const std::string LONG_LINE = [] {
    std::string s;
    while (s.size() < 5000)
        s += "a paragraph typed without line breaks, ";
    return s.substr(0, 5000);
}();

// The ASCII case has to stay first, because SendAndJudge compares the first message byte for byte.
// Some literals are split, as in "\x9f" "e", since a hex escape would swallow the e as another
// digit. The 998 and 999 cases sit on either side of the mail line limit: one character more and
// MIME lines are expected. The 75 z's plus the "=" of a soft break fill a quoted-printable line of
// 76, which lets the dot open the next one.
const Case CASES[] = {
    {"ASCII", "Ann Example", "ann@example.org", "Weekly report", "Hello Ann,\n.hidden\n\nBye\n", ""},
    {"name with a comma", "Doe, John", "john@example.org", "Hi", "x", ""},
    {"name with a quote and a backslash", "Ann \"The\" Back\\slash", "ann@example.org", "Hi", "x", ""},
    {"non-ASCII name, subject, text", "J\xc3\xb6rg M\xc3\xbcller", "jm@example.org", "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln",
     "na\xc3\xafve caf\xc3\xa9\nGr\xc3\xbc\xc3\x9f" "e, \xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd \xe2\x82\xac \xf0\x9f\x98\x80\n",
     "utf-8"},
    {"text not valid UTF-8", "Ann", "ann@example.org", "Old file", "caf\xe9 cr\xe8me br\xfbl\xe9" "e \r\n", "iso-8859-1"},
    {"a 5,000-character line", "Ann", "ann@example.org", "Paragraph", LONG_LINE + "\nnext\n", "utf-8"},
    {"a line of exactly 998", "Ann", "ann@example.org", "998", std::string(998, 'x') + "\n", ""},
    {"a line of 999", "Ann", "ann@example.org", "999", std::string(999, 'y') + "\n", "utf-8"},
    {"a long ASCII subject", "Ann", "ann@example.org", Repeat("the weekly report again ", 60), "x\n", ""},
    {"a long subject without blanks", "Ann", "ann@example.org", std::string(1100, 's'), "x\n", ""},
    {"a long non-ASCII subject", "Ann", "ann@example.org", Repeat("Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln ", 30), "x\n", ""},
    {"ASCII that reads as an encoded-word", "=?UTF-8?Q?Eve?=", "ann@example.org", "Re: =?UTF-8?B?SGk=?= again", "x", ""},
    {"a dot at the start of encoded lines", "Ann", "ann@example.org", "Dots",
     ".caf\xc3\xa9\n.\n" + std::string(75, 'z') + ".after a soft break\n..two\n", "utf-8"},
};

// Sends every case to port, then judges what sink received.
void SendAndJudge(int port, const SmtpSink& sink, bool bDirect)
{
    // An ASSERT in here leaves only this function, not the test, so the tests call it as their
    // last step.
    UsePostServer(port);
    std::size_t n = 0;
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        std::string file = testenv::TempDir() + "/body.txt";
        testenv::WriteFile(file, c.body);
        auto r = RunWendlow({c.name, c.address, file, c.subject});
        ASSERT_EQ(r.status, 0) << r.err;
        // One message is sent and awaited at a time, so the last in the list belongs to this case
        // even when Postfix queues it. A missing one ends the loop, as the counts for later cases
        // would no longer fit.
        auto messages = WaitForMessages(sink, ++n);
        ASSERT_EQ(messages.size(), n);
        auto judged = e2e::JudgeMail(messages.back(), c.name, c.address, c.subject, c.body, c.charset);
        EXPECT_EQ(judged.status, 0) << judged.out << judged.err << messages.back();
    }
    // Postfix puts its own trace header on what it relays, so only the direct route can be
    // compared as a whole.
    if (!bDirect)
        return;
    // The ASCII message is today's bytes plus the Message-ID line.
    const std::regex ascii("Date: [A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}\r\n"
                           "Message-ID: <[0-9a-f]{32}@example\\.org>\r\n"
                           "From: me@example.org\r\nTo: Ann Example<ann@example.org>\r\nSubject: Weekly report\r\n"
                           "X-Mailer: <Wendlow>\r\n\r\nHello Ann,\r\n\\.hidden\r\n\r\nBye\r\n\r\n");
    // The sink still holds the messages of all cases, the ASCII one in front. It stores them with
    // dot stuffing undone, hence the single dot before "hidden" in the pattern.
    std::string first = WaitForMessages(sink, 1).at(0);
    EXPECT_TRUE(std::regex_match(first, ascii)) << first;
}

class MessageForm : public ::testing::Test {
protected:
    void SetUp() override { testenv::ClearProfile(); }
};

TEST_F(MessageForm, EveryCaseReadsAsTypedThroughAiosmtpd)
{
    SmtpSink sink;
    ASSERT_GT(sink.Port(), 0);
    SendAndJudge(sink.Port(), sink, true);
}

TEST_F(MessageForm, EveryCaseReadsAsTypedThroughPostfix)
{
    SmtpSink sink;
    ASSERT_GT(sink.Port(), 0);
    // Postfix relays to the sink's port, so the sink must exist first. Being declared later,
    // Postfix is also destroyed first and does not outlive its destination.
    e2e::PostfixRelay postfix(sink.Port());
    ASSERT_GT(postfix.Port(), 0) << postfix.Error();
    // The judge also sees that the Message-ID is still ours, not one Postfix made.
    SendAndJudge(postfix.Port(), sink, false);
}

}  // namespace
