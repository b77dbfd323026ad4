// The mailboxes of an address list.
#include <gtest/gtest.h>

#include "mail/address_list.h"
#include "tests/support/test_env.h"

using testenv::Joined;

namespace {

// Each value goes through ParseAddressList, and the addresses joined by "|" must equal the
// expected text, so their number and order count too. Display names, comments and group names must
// be gone, while quotes around a local part stay.
TEST(SendmailAddressList, FindsEveryMailbox)
{
    struct Case {
        const char* value;
        const char* addresses;
    };
    // A comma inside quotes or a comment separates nothing: the third value has two commas but two
    // addresses, since the first comma belongs to "Doe, John". Empty members between commas give
    // no entry.
    const Case cases[] = {
        {"ann@example.org", "ann@example.org"},
        {"Ann Example <ann@example.org>", "ann@example.org"},
        {"\"Doe, John\" <john@x.org>, ann@y.org", "john@x.org|ann@y.org"},
        {"\"a \\\" b, c\" <q@x.org>", "q@x.org"},
        {"john@x.org (John, the boss), ann@y.org", "john@x.org|ann@y.org"},
        {"(nested (comment, here)) ann@y.org", "ann@y.org"},
        {"team: a@x.org, Bee <b@x.org>;, c@y.org", "a@x.org|b@x.org|c@y.org"},
        {"undisclosed-recipients:;", ""},
        {"\"john doe\"@x.org", "\"john doe\"@x.org"},
        {"<@relay.org:ann@y.org>", "ann@y.org"},
        {"<@\"r:x\"relay:ann@y.org>", "ann@y.org"},  // the route ends at the first colon outside quotes
        {"<@\"r\\\":x\"relay:ann@y.org>", "ann@y.org"},
        {"<\"a\\\" <b\"@x.org>", "\"a\\\" <b\"@x.org"},  // a quoted quote inside brackets
        {"a@x.org,, ,b@y.org,", "a@x.org|b@y.org"},
        {"Ann\r\n <ann@example.org>,\r\n\tbob@example.org", "ann@example.org|bob@example.org"},
        {"", ""},
        {"Ann <a@x.org, b@y.org", "a@x.org|b@y.org"},  // a bracket never closed ends with its member
        {"<;a@x.org>", "a@x.org"},
        {"t <y@x <z@x.org>", "z@x.org"},
        {"a@x.org, <@\"j: b@x, c@y", "a@x.org"},  // a quote never closed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Joined(ParseAddressList(c.value)), c.addresses);
    }
}

TEST(SendmailAddressList, KeepsTheDisplayNames)
{
    struct Case {
        const char* value;
        const char* mailboxes;
        bool group;
    };
    const Case cases[] = {
        {"Ann  Example <ann@x.org>", "Ann Example=ann@x.org", false},
        {"\"Doe, \\\"J\\\"\" <j@x.org>, b@y.org (Bob)", "Doe, \"J\"=j@x.org|=b@y.org", false},
        {"\xc3\x85sa\r\n Berg <asa@x.org>", "\xc3\x85sa Berg=asa@x.org", false},
        {"team: Ann <a@x.org>;", "Ann=a@x.org", true},
        {"<a@x.org> trailing words, b@y.org", "=a@x.org|=b@y.org", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Starts afresh for each row, so a group found in one cannot carry over to the next.
        bool group = false;
        std::vector<std::string> got;
        // A mailbox without a name still leaves its "=" in front.
        for (const CMailbox& m : ParseMailboxes(c.value, &group))
            got.push_back(m.strName + "=" + m.strAddress);
        EXPECT_EQ(Joined(got), c.mailboxes);
        EXPECT_EQ(group, c.group);
    }
}

}  // namespace
