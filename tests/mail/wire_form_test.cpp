// The message's wire form: header lines, the date, line ends and dot transparency.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>

#include "mail/smtp_session.h"

namespace {

// Reaches the session's preparation steps without a connection.
class WireForm : public CSmtpSession {
public:
    WireForm() : CSmtpSession("", 25) {}
    using CSmtpSession::ComposeHeader;
    using CSmtpSession::PrepareMail;
    using CSmtpSession::StuffBody;

    // The message data as it follows the server's 354, from the body on.
    std::string BodyOnTheWire(COutgoingMail& mail)
    {
        // PrepareMail refuses a mail without recipients, so a caller adds one first. It works on
        // the mail object itself, and a failure here is reported with the session's error text
        // while the test goes on.
        EXPECT_TRUE(PrepareMail(mail)) << GetLastErrorText();
        // The end mark brings its own CR LF, so a body that already ends in a line end shows an
        // empty line before the dot: "Hello" is stuffed to "Hello\r\n" and goes out as
        // "Hello\r\n\r\n.\r\n".
        return StuffBody(mail) + "\r\n.\r\n";
    }
};

TEST(WireFormTest, BodyLinesEndInCrLfAndLeadingDotsAreDoubled)
{
    struct Case {
        const char* name;
        std::string body;
        std::string wire;
    };
    // CR LF, a lone CR and a lone LF each count as one line end, while LF CR counts as two. In the
    // mixed case "c\n\r" therefore becomes "c\r\n\r\n". Only the first dot of a line is doubled,
    // so "..c" becomes "...c". The LF cases with a lone dot show that dots after a converted line
    // end are doubled too.
    const Case cases[] = {
        {"empty body", "", "\r\n\r\n.\r\n"},
        {"one line without line end", "Hello", "Hello\r\n\r\n.\r\n"},
        {"ends in CR LF already", "Hello\r\n", "Hello\r\n\r\n.\r\n"},
        {"a lone dot", ".", "..\r\n\r\n.\r\n"},
        {"lone dot first", ".\r\nafter", "..\r\nafter\r\n\r\n.\r\n"},
        {"lone dot inside", "a\r\n.\r\nb", "a\r\n..\r\nb\r\n\r\n.\r\n"},
        {"run of lone dots", ".\r\n.\r\n.\r\n", "..\r\n..\r\n..\r\n\r\n.\r\n"},
        {"dot before text", ".hidden\r\nx", "..hidden\r\nx\r\n\r\n.\r\n"},
        {"dots before text inside", "a\r\n.b\r\n..c", "a\r\n..b\r\n...c\r\n\r\n.\r\n"},
        {"dot not at a line start", "a.b\r\n x.", "a.b\r\n x.\r\n\r\n.\r\n"},
        {"LF line ends", "a\nb\n", "a\r\nb\r\n\r\n.\r\n"},
        {"LF body with a lone dot", "a\n.\nb", "a\r\n..\r\nb\r\n\r\n.\r\n"},
        {"LF body with the end mark inside", "a\n.\n\nrest", "a\r\n..\r\n\r\nrest\r\n\r\n.\r\n"},
        {"bare LF at the end", "x\n", "x\r\n\r\n.\r\n"},
        {"CR line ends", "a\rb\r", "a\r\nb\r\n\r\n.\r\n"},
        {"mixed line ends", "a\r\n\nb\r\r\nc\n\r", "a\r\n\r\nb\r\n\r\nc\r\n\r\n\r\n.\r\n"},
        {"appended text after LF lines", "body\n\nRegards", "body\r\n\r\nRegards\r\n\r\n.\r\n"},
        {"appended text to an empty body", "\n\nRegards", "\r\n\r\nRegards\r\n\r\n.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read in pieces (as the command line reads a file), the line ends come out the
        // same, also where a piece ends between CR and LF.
        std::string read;
        // The filter has to remember a CR from one Append to the next, since single bytes split
        // each CR LF pair. A fresh filter for each case keeps that state from leaking into the
        // next body.
        CLineEndFilter filter;
        for (char ch : c.body)
            filter.Append(read, &ch, 1);
        // Finish closes the input before the comparison: after the last CR of "a\rb\r" no further
        // byte arrives to tell whether an LF belongs to it.
        filter.Finish(read);
        std::string whole = c.body;
        NormalizeLineEnds(whole);
        EXPECT_EQ(read, whole);

        WireForm session;
        COutgoingMail mail;
        mail.AddRecipient("ann@example.org", "Ann");
        mail.m_strBody = c.body;
        // This call comes before the checks below because they read m_strBody as PrepareMail left
        // it.
        EXPECT_EQ(session.BodyOnTheWire(mail), c.wire);
        // Sent in pieces, the bytes are the same, whatever falls on a boundary.
        std::string joined;
        // With at most 3 bytes a piece, a line end and its doubled dot (4 bytes) can't share one
        // piece. "a\r\n.\r\nb" is stuffed to 10 bytes and so needs at least four pieces.
        StuffDots(mail.m_strBody, 3, [&](const std::string& piece) {
            EXPECT_LE(piece.size(), 3u);
            joined += piece;
        });
        EXPECT_EQ(joined + "\r\n.\r\n", c.wire);
        // A second preparation changes nothing more.
        std::string prepared = mail.m_strBody;
        EXPECT_TRUE(session.PrepareMail(mail));
        // This holds only if the doubled dots stay out of m_strBody: were "." stored as "..", the
        // next preparation would make it "...".
        EXPECT_EQ(mail.m_strBody, prepared);
    }
}

TEST(WireFormTest, HeaderHasFiveLinesAndAnEmptyOne)
{
    struct Case {
        const char* name;
        std::string from;
        std::vector<std::pair<std::string, std::string>> recipients;  // address, name
        std::string subject;
        std::string afterDate;  // the header from the From: line on
    };
    // Recipients are joined by a bare comma, and the name stands directly before the bracketed
    // address without quoting. Empty values still produce their header line, as in "From: "
    // followed at once by CR LF.
    const Case cases[] = {
        {"one recipient", "me@example.org", {{"ann@example.org", "Ann Example"}}, "Weekly report",
         "From: me@example.org\r\nTo: Ann Example<ann@example.org>\r\nSubject: Weekly report\r\n"
         "X-Mailer: <Wendlow>\r\n\r\n"},
        {"empty sender, name and subject", "", {{"b@example.org", ""}}, "",
         "From: \r\nTo: <b@example.org>\r\nSubject: \r\nX-Mailer: <Wendlow>\r\n\r\n"},
        {"two recipients, odd address", "me@example.org", {{"a@x", "N"}, {"b,c", ""}}, "Hi",
         "From: me@example.org\r\nTo: N<a@x>,<b,c>\r\nSubject: Hi\r\nX-Mailer: <Wendlow>\r\n\r\n"},
    };
    // In the raw string, \r\n reaches the regex engine as escapes and matches a real CR and LF.
    // The day of the month needs two digits, so the fifth is "05".
    const std::regex date(R"(Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d [+-]\d{4}\r\n)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WireForm session;
        COutgoingMail mail;
        mail.m_strFrom = c.from;
        mail.m_strSubject = c.subject;
        for (const auto& r : c.recipients)
            mail.AddRecipient(r.first, r.second);
        // Clock readings before and after the call bracket m_timeDate, so the test needs no fixed
        // time.
        std::time_t before = std::time(nullptr);
        ASSERT_TRUE(session.ComposeHeader(mail));
        std::size_t from = mail.m_strHeader.find("From: ");
        // The test must stop here if "From: " is absent, because substr with npos as its start
        // would throw.
        ASSERT_NE(from, std::string::npos);
        // regex_match has to cover the whole prefix, so any extra header line ahead of "From: "
        // fails as well.
        EXPECT_TRUE(std::regex_match(mail.m_strHeader.substr(0, from), date)) << mail.m_strHeader;
        EXPECT_EQ(mail.m_strHeader.substr(from), c.afterDate);
        EXPECT_GE(mail.m_timeDate, before);
        EXPECT_LE(mail.m_timeDate, std::time(nullptr));
    }
}

TEST(WireFormTest, NoRecipientsLeavesTheMessageAlone)
{
    WireForm session;
    COutgoingMail mail;
    // Marker values show that the missing recipient is noticed before the header or body is
    // changed.
    mail.m_strHeader = "untouched";
    mail.m_strBody = "x";
    EXPECT_FALSE(session.PrepareMail(mail));
    EXPECT_EQ(session.GetLastErrorText(), "No Recipients");
    EXPECT_EQ(mail.m_strHeader, "untouched");
    EXPECT_EQ(mail.m_strBody, "x");

    // With one recipient only index 0 is valid. Indexes -1 and 1 must return false and leave both
    // output strings as they were, which the joined "keptkept" checks in one go.
    std::string address = "kept", name = "kept";
    EXPECT_FALSE(mail.GetRecipient(address, name, 0));
    mail.AddRecipient("a@x", "A");
    EXPECT_FALSE(mail.GetRecipient(address, name, -1));
    EXPECT_FALSE(mail.GetRecipient(address, name, 1));
    EXPECT_EQ(address + name, "keptkept");
    EXPECT_TRUE(mail.GetRecipient(address, name, 0));
    EXPECT_EQ(address + name, "a@xA");
}

TEST(WireFormTest, DateIsEnglishWithFourDigitYearAndNumericZone)
{
    struct Case {
        const char* zone;  // POSIX TZ rules, so no time zone data is needed
        std::time_t t;
        const char* text;
    };
    // POSIX offsets count westwards, so "IST-5:30" lies east of Greenwich and prints +0530. The
    // second time is one second before midnight UTC at the start of 2024, which is 18:59:59 on 31
    // December at -0500. The first falls in summer time, so 13:03:22 UTC prints as 14:03:22 +0100.
    const Case cases[] = {
        {"GMT0BST,M3.5.0/1,M10.5.0", 931179802, "Mon, 05 Jul 1999 14:03:22 +0100"},
        {"EST5EDT,M3.2.0,M11.1.0", 1704067199, "Sun, 31 Dec 2023 18:59:59 -0500"},
        {"IST-5:30", 1709251200, "Fri, 01 Mar 2024 05:30:00 +0530"},
        {"UTC0", 0, "Thu, 01 Jan 1970 00:00:00 +0000"},
    };
    const char* old = std::getenv("TZ");
    // The value is copied because setenv may invalidate the pointer from getenv. Afterwards old
    // serves only to tell whether TZ was set at all.
    std::string saved = old ? old : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        setenv("TZ", c.zone, 1);
        // tzset makes the C library take over the changed TZ before the date is formatted.
        tzset();
        EXPECT_EQ(FormatMailDate(c.t), c.text);
    }
    // A TZ that was unset is removed again instead of being left as an empty string, which is a
    // different setting.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // Without this call the C library could keep the last case's zone for later tests in the same
    // process.
    tzset();
}

}  // namespace
