/*
 * Feeds mailto links and address fields to the parser and compares what comes out with fixed
 * expectations. Good links come from a shared table, and each field of the request is checked
 * against its row. Links with unusable attachments must still parse, reporting the problem beside
 * the rest. Refused links must give a reason and leave no recipients.
 */
#include "mail/mailto.h"

#include <gtest/gtest.h>

#include "tests/support/mailto_cases.h"

TEST(Mailto, EveryRowLandsInItsField)
{
    for (const MailtoCase& c : MailtoCases()) {
        SCOPED_TRACE(c.what);
        MailtoRequest r;
        std::string error;
        ASSERT_TRUE(ParseMailto(c.uri, r, error)) << error;
        EXPECT_EQ(r.to, c.to);
        EXPECT_EQ(r.cc, c.cc);
        EXPECT_EQ(r.bcc, c.bcc);
        EXPECT_EQ(r.subject, c.subject);
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(r.attachments, c.attachments);
        EXPECT_EQ(r.ignored, c.ignored);
    }
}

TEST(Mailto, FilesNotOnThisComputerAreNamedNotDropped)
{
    // Each link pairs one unusable attachment with a good one, which must survive. In the last,
    // %2500 unescapes to %00, and unescaping that again as a file URL gives a NUL byte, which no
    // path can hold.
    for (const char* uri : {"mailto:a@example.org?attach=file://files.example.org/share/x&attach=/tmp/ok",
                            "mailto:a@example.org?attach=relative/path&attach=/tmp/ok",
                            "mailto:a@example.org?attach=file:///a%2500b&attach=/tmp/ok"}) {
        SCOPED_TRACE(uri);
        MailtoRequest r;
        std::string error;
        ASSERT_TRUE(ParseMailto(uri, r, error));
        EXPECT_EQ(r.to, std::vector<std::string>{"a@example.org"});
        EXPECT_EQ(r.attachments, std::vector<std::string>{"/tmp/ok"});
        ASSERT_EQ(r.problems.size(), 1u);
        EXPECT_NE(r.problems[0].find("not on this computer"), std::string::npos) << r.problems[0];
    }
}

TEST(Mailto, RefusesWhatIsNoLink)
{
    struct Row {
        std::string uri;
        const char* reason;
    } rows[] = {
        {"http://example.org/?to=a@example.org", "not a mailto link"},
        {"mailto:a@example.org?body=" + std::string(10 * 1024 * 1024, 'x'), "bytes long"},
    };
    for (const Row& row : rows) {
        // The second link is over 10 MiB, so the trace shows only its start.
        SCOPED_TRACE(row.uri.substr(0, 80));
        MailtoRequest r;
        std::string error;
        EXPECT_FALSE(ParseMailto(row.uri, r, error));
        EXPECT_NE(error.find(row.reason), std::string::npos) << error;
        EXPECT_TRUE(r.to.empty());
    }
}

TEST(Mailto, AddressFieldSplitsOutsideQuotesAndBrackets)
{
    // The comma in "Doe, J" and the one in (x, y) split nothing; empty entries between separators
    // are dropped.
    EXPECT_EQ(SplitAddressField(" a@x , \"Doe, J\" <j@x>; Ann (x, y) <ann@x>;;"),
              (std::vector<std::string>{"a@x", "\"Doe, J\" <j@x>", "Ann (x, y) <ann@x>"}));
    EXPECT_TRUE(SplitAddressField(" , ; ").empty());
}
