// The message's wire form: header lines, the date, line ends, dot transparency and
// quoted-printable, also when the body comes in pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>

#include <cstdlib>
#include <ctime>
#include <locale>
#include <random>
#include <regex>
#include <set>

#include "mail/body_encoder.h"
#include "mail/body_scanner.h"
#include "mail/header_text.h"
#include "mail/smtp_session.h"
#include "tests/support/body_pieces.h"

namespace {

// The text of an RFC 2047 word's encoded part; kind 'q' is the body's quoted-printable,
// where "_" is itself.
std::string DecodeWord(char kind, const std::string& in)
{
    std::string out;
    if (kind == 'Q' || kind == 'q') {
        for (std::size_t i = 0; i < in.size(); ++i) {
            // An escape needs two characters after the "=", so one within the last two places of
            // the input is copied as it stands instead of reading past the end. "=C3" at i = 0 has
            // size 3, 0 + 2 < 3 holds, and the byte 0xC3 comes out.
            if (in[i] == '=' && i + 2 < in.size()) {
                out += static_cast<char>(std::stoi(in.substr(i + 1, 2), nullptr, 16));
                // Skips the two digits; the loop's own ++i then steps past the "=".
                i += 2;
            } else {
                // A blank is written as "_" in a header word but not in a body, so kind 'q' leaves
                // "_" alone.
                out += in[i] == '_' && kind == 'Q' ? ' ' : in[i];
            }
        }
        return out;
    }
    // A character's place in this string is its six-bit value: 'A' is 0, '0' is 52, '/' is 63. The
    // input may hold no character outside it except "=", because find's result is used unchecked.
    const std::string b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    unsigned bits = 0, n = 0;
    for (char c : in) {
        // "=" is padding. Whatever bits are still waiting at that point are fewer than eight and
        // belong to no byte, so they are dropped.
        if (c == '=')
            break;
        bits = (bits << 6) | static_cast<unsigned>(b64.find(c));
        // n counts the bits read but not yet put out. For "0J" the values are 52 and 9: bits
        // becomes 52 * 64 + 9 = 3337 and n becomes 12, then 4 after the subtraction, and 3337 >> 4
        // gives 208, the byte 0xD0. Older bits stay in the variable above the window; the mask
        // with 0xFF hides them.
        if ((n += 6) >= 8) {
            n -= 8;
            out += static_cast<char>((bits >> n) & 0xFF);
        }
    }
    return out;
}

// The encoder's output for body fed whole, byte by byte, in threes, and cut in two
// at every place; all must agree, and that output is returned.
std::string Pieces(CBodyEncoder::Mode mode, const std::string& body)
{
    // The cuts must ascend and lie within the body, since each length is computed as cut - at. The
    // encoder is made anew for each run, so no state passes from one way of cutting to the next.
    auto run = [&](const std::vector<std::size_t>& cuts) {
        CBodyEncoder encoder(mode);
        std::string out;
        std::size_t at = 0;
        for (std::size_t cut : cuts) {
            encoder.Append(out, body.data() + at, cut - at);
            at = cut;
        }
        // The rest after the last cut. With no cuts this one call feeds the whole body, and for an
        // empty body it feeds zero bytes.
        encoder.Append(out, body.data() + at, body.size() - at);
        encoder.Finish(out);
        return out;
    };
    const std::string whole = run({});
    std::vector<std::size_t> bytes, threes;
    // Starting at 1 leaves at least one byte on both sides of a cut. A body of 5 bytes gives the
    // single cuts 1 to 4 and the list of threes {3}; bodies of 0 or 1 byte have no cut at all. The
    // body is encoded once for each cut, so the cost grows with the square of its length.
    for (std::size_t i = 1; i < body.size(); ++i) {
        bytes.push_back(i);
        if (i % 3 == 0)
            threes.push_back(i);
        // The braces make a list holding the one cut i, not a list of i elements. The check is an
        // EXPECT because an ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(run({i}), whole) << "cut at " << i;
    }
    EXPECT_EQ(run(bytes), whole) << "byte by byte";
    EXPECT_EQ(run(threes), whole) << "in threes";
    return whole;
}

// The session's preparation steps without a connection.
class WireForm {
public:
    // Public so that the tests can read the header, the body mode and the date that PrepareMail
    // left here.
    MessageForm form;

    // ComposeMessage returns null on success and otherwise the text of what is wrong, which is
    // kept for GetLastErrorText. The time passed in is the present one, so a test can bound
    // form.date by reading the clock before and after.
    BOOL PrepareMail(const Submission& mail)
    {
        const char* fault = ComposeMessage(mail, SmtpCapabilities{}, std::time(nullptr), form);
        m_error = fault ? fault : "";
        return !fault;
    }
    std::string GetLastErrorText() const { return m_error; }
    // Works from the form that the last PrepareMail filled, so that call has to come first, with
    // the same mail.
    std::string StuffBody(const Submission& mail) const
    {
        std::string out;
        EncodeMailBody(mail.body.get(), form, [&out](const char* p, std::size_t n) {
            out.append(p, n);
            return true;
        });
        return out;
    }
    // The message data as it follows the server's 354, from the body on.
    std::string BodyOnTheWire(const Submission& mail)
    {
        EXPECT_TRUE(PrepareMail(mail)) << GetLastErrorText();
        // The end mark brings a CR LF of its own, so a body that already ends its last line is
        // followed by an empty line: "Hello" is stuffed to "Hello\r\n" and goes out as
        // "Hello\r\n\r\n.\r\n".
        return StuffBody(mail) + "\r\n.\r\n";
    }
    // The body's wire form when it comes from a source in pieces of this size,
    // scanned first as the command line scans its file.
    std::string BodyFromSource(const std::string& body, std::size_t piece)
    {
        Submission mail;
        mail.AddRecipient(RecipientKind::TO, "ann@example.org", "Ann");
        std::size_t at = 0;
        // The source moves "at" forward as it is read. Once at equals the body's size, substr
        // returns an empty string and the source reports END. Both captured variables live until
        // StuffBody has run.
        mail.body = PiecesBody(
            [&](std::string& next) {
                next = body.substr(at, piece);
                at += next.size();
                return next.empty() ? BodySource::Read::END : BodySource::Read::MORE;
            },
            ScanOf(body));
        EXPECT_TRUE(PrepareMail(mail)) << GetLastErrorText();
        return StuffBody(mail);
    }

private:
    std::string m_error;
};

// Each body is sent four ways that must agree: as a text, as the same text again, through the bare
// encoder in pieces, and from a source that delivers pieces of several sizes.
TEST(WireFormTest, BodyLinesEndInCrLfAndLeadingDotsAreDoubled)
{
    struct Case {
        const char* name;
        std::string body;
        std::string wire;
    };
    // CR LF, a bare CR and a bare LF each count as one line end. In "a\r\n\nb\r\r\nc\n\r" that
    // gives the lines a, empty, b, empty, c, empty, since LF followed by CR is two ends while CR
    // LF is one.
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
        WireForm session;
        Submission mail;
        mail.AddRecipient(RecipientKind::TO, "ann@example.org", "Ann");
        mail.body = TextBody(c.body);
        EXPECT_EQ(session.BodyOnTheWire(mail), c.wire);
        // ASCII with short lines needs no encoding, and a header without MIME fields goes with it.
        EXPECT_EQ(session.form.bodyMode, CBodyEncoder::PLAIN);
        EXPECT_EQ(session.form.header.find("MIME-Version"), std::string::npos);
        // The body itself is left as the sender gave it, so a second send is the same.
        EXPECT_EQ(session.BodyOnTheWire(mail), c.wire);
        // Whatever falls on a piece boundary, the bytes are the same.
        // (An empty body's one empty line is the session's, not the filter's.)
        EXPECT_EQ(Pieces(CBodyEncoder::PLAIN, c.body) + (c.body.empty() ? "\r\n" : "") + "\r\n.\r\n", c.wire);
        // A sender's source of pieces (some empty) gives the same bytes as a text.
        for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
            Submission streamed;
            streamed.AddRecipient(RecipientKind::TO, "ann@example.org", "Ann");
            // Reading uses the source up, so each step size gets a new Submission with its own
            // position.
            std::size_t at = 0;
            bool bEmptyNext = true;
            streamed.body = PiecesBody([&](std::string& piece) {
                // The assignment inside the condition is meant: the flag flips on each call. It
                // starts true, so the first call turns it false and delivers text, the second
                // turns it true and returns MORE without writing a piece, and so on in turn.
                if ((bEmptyNext = !bEmptyNext))
                    return BodySource::Read::MORE;
                piece = c.body.substr(at, step);
                at += piece.size();
                return piece.empty() ? BodySource::Read::END : BodySource::Read::MORE;
            });
            EXPECT_EQ(session.BodyOnTheWire(streamed), c.wire) << step;
        }
    }
}

// The date and the Message-ID change from run to run, so they are matched by pattern; the header
// from "From: " on is compared byte for byte.
TEST(WireFormTest, HeaderLinesAfterTheDateAndMessageId)
{
    struct Case {
        const char* name;
        std::string from;
        std::vector<std::pair<std::string, std::string>> recipients;  // address, name
        std::string subject;
        std::string body;
        std::string afterId;  // the header from the From: line on
    };
    const std::string mime = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=";
    const std::string qp = "\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
    // The shorter encoding wins. The Cyrillic name has 8 bytes, 24 characters as Q but 12 as B;
    // the name with two umlauts has 25 bytes, 33 as Q and 36 as B. An encoded name is set off from
    // "<" by a blank, a plain one is not. Literals such as "\xbc" "denscheidt" are split because a
    // hex escape would otherwise take in the letters "de" too.
    const Case cases[] = {
        {"one recipient", "me@example.org", {{"ann@example.org", "Ann Example"}}, "Weekly report", "Hi",
         "From: me@example.org\r\nTo: Ann Example<ann@example.org>\r\nSubject: Weekly report\r\n"
         "X-Mailer: <Wendlow>\r\n\r\n"},
        {"empty sender, name and subject", "", {{"b@example.org", ""}}, "", "",
         "From: \r\nTo: <b@example.org>\r\nSubject: \r\nX-Mailer: <Wendlow>\r\n\r\n"},
        {"two recipients, odd address", "me@example.org", {{"a@x", "N"}, {"b,c", ""}}, "Hi", "",
         "From: me@example.org\r\nTo: N<a@x>,<b,c>\r\nSubject: Hi\r\nX-Mailer: <Wendlow>\r\n\r\n"},
        {"specials quoted", "me@example.org", {{"j@x", "Doe, John"}, {"k@x", "Ann \"Q\" B\\S"}, {"l@x", "J. R."}}, "", "",
         "From: me@example.org\r\nTo: \"Doe, John\"<j@x>,\"Ann \\\"Q\\\" B\\\\S\"<k@x>,\"J. R.\"<l@x>\r\nSubject: \r\n"
         "X-Mailer: <Wendlow>\r\n\r\n"},
        {"non-ASCII name and subject, Q and B shorter", "me@example.org",
         {{"a@x", "Ann M\xc3\xbcller-L\xc3\xbc" "denscheidt"}}, "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln", "",
         "From: me@example.org\r\nTo: =?UTF-8?Q?Ann_M=C3=BCller-L=C3=BCdenscheidt?= <a@x>\r\n"
         "Subject: =?UTF-8?B?R3LDvMOfZSBhdXMgS8O2bG4=?=\r\nX-Mailer: <Wendlow>\r\n\r\n"},
        {"Cyrillic is shorter as B", "me@example.org", {{"a@x", "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd"}}, "", "",
         "From: me@example.org\r\nTo: =?UTF-8?B?0JjQstCw0L0=?= <a@x>\r\nSubject: \r\nX-Mailer: <Wendlow>\r\n\r\n"},
        {"Latin-1 name", "me@example.org", {{"a@x", "J\xf6rg"}}, "", "",
         "From: me@example.org\r\nTo: =?ISO-8859-1?Q?J=F6rg?= <a@x>\r\nSubject: \r\nX-Mailer: <Wendlow>\r\n\r\n"},
        {"ASCII that reads as encoded-words", "me@example.org", {{"a@x", "=?x?q?y?="}}, "Re: =?UTF-8?Q?z?=", "",
         "From: me@example.org\r\nTo: =?UTF-8?B?PT94P3E/eT89?= <a@x>\r\n"
         "Subject: =?UTF-8?B?UmU6ID0/VVRGLTg/UT96Pz0=?=\r\nX-Mailer: <Wendlow>\r\n\r\n"},
        {"UTF-8 body", "me@example.org", {{"a@x", "A"}}, "", "caf\xc3\xa9",
         "From: me@example.org\r\nTo: A<a@x>\r\nSubject: \r\nX-Mailer: <Wendlow>\r\n" + mime + "UTF-8" + qp},
        {"Latin-1 body", "me@example.org", {{"a@x", "A"}}, "", "caf\xe9",
         "From: me@example.org\r\nTo: A<a@x>\r\nSubject: \r\nX-Mailer: <Wendlow>\r\n" + mime + "ISO-8859-1" + qp},
        {"ASCII body with a long line", "me@example.org", {{"a@x", "A"}}, "", std::string(999, 'x'),
         "From: me@example.org\r\nTo: A<a@x>\r\nSubject: \r\nX-Mailer: <Wendlow>\r\n" + mime + "UTF-8" + qp},
        {"ASCII body with a line of 998", "me@example.org", {{"a@x", "A"}}, "", std::string(998, 'x') + "\n",
         "From: me@example.org\r\nTo: A<a@x>\r\nSubject: \r\nX-Mailer: <Wendlow>\r\n\r\n"},
    };
    // regex_match has to cover the whole text before "From: ", so a further field there, or the
    // two fields in the other order, fails the test.
    const std::regex date(R"(Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d [+-]\d{4}\r\nMessage-ID: <[0-9a-f]{32}@[^>]+>\r\n)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WireForm session;
        Submission mail;
        mail.returnPath = mail.fromAddress = c.from;
        mail.subject = c.subject;
        mail.body = TextBody(c.body);
        for (const auto& r : c.recipients)
            mail.AddRecipient(RecipientKind::TO, r.first, r.second);
        // Taken before the message is composed: form.date must lie between this time and the one
        // read at the end.
        std::time_t before = std::time(nullptr);
        ASSERT_TRUE(session.PrepareMail(mail));
        const std::string& header = session.form.header;
        std::size_t from = header.find("From: ");
        // Must stop the test when it fails, because substr with npos as its start would throw.
        ASSERT_NE(from, std::string::npos);
        EXPECT_TRUE(std::regex_match(header.substr(0, from), date)) << header;
        EXPECT_EQ(header.substr(from), c.afterId);
        EXPECT_GE(session.form.date, before);
        EXPECT_LE(session.form.date, std::time(nullptr));
    }
}

// Plain subjects are checked by joining their lines again, encoded ones by decoding their words;
// in both cases the result must be the subject given.
TEST(WireFormTest, LongHeaderTextIsFoldedWithinTheLineLimits)
{
    struct Case {
        const char* name;
        std::string subject;
        std::size_t maxLine;  // the longest line the field may have
        bool encoded;
    };
    // Each word carries the length of the text before it ("word0 word6 word12 "), so a word lost,
    // repeated or moved by the folding changes the result.
    std::string words;
    while (words.size() < 3000)
        words += "word" + std::to_string(words.size()) + " ";
    std::string umlauts;
    for (int i = 0; i < 200; ++i)
        umlauts += "Gr\xc3\xbc\xc3\x9f" "e ";
    // "Subject: " takes 9 characters, so 989 more fill a line of exactly 998, which may stay
    // whole. Past that, text with blanks is folded at 78. A run without blanks that is too long
    // for a line can't be folded, so it is encoded.
    const Case cases[] = {
        {"ASCII within 998 keeps its line", std::string(989, 'x'), 998, false},
        {"ASCII past 998 folded at blanks", words, 78, false},
        {"ASCII without blanks past 998", std::string(2000, 'y'), 78, true},
        {"a blank-free run too long to fold", std::string(1200, 'y') + " end", 78, true},
        {"long non-ASCII", umlauts, 78, true},
        {"one 4-byte character after another", std::string(100, 'a') + [] {
             std::string s;
             for (int i = 0; i < 40; ++i)
                 s += "\xf0\x9f\x98\x80";
             return s;
         }(), 78, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string field = FormatSubjectField(c.subject);
        // Keeps field.size() - 2 from wrapping round below zero.
        ASSERT_GE(field.size(), 2u);
        EXPECT_EQ(field.substr(field.size() - 2), "\r\n");
        EXPECT_EQ(field.find("=?") != std::string::npos, c.encoded);
        std::string unfolded;
        std::size_t at = 0;
        // Splits the field at its CR LFs. The line ends are dropped but the blank that begins a
        // continuation line is kept, since it is the subject's own blank at which the line was
        // folded.
        for (std::size_t nl; (nl = field.find("\r\n", at)) != std::string::npos; at = nl + 2) {
            std::string line = field.substr(at, nl - at);
            EXPECT_LE(line.size(), c.maxLine) << line;
            EXPECT_NE(line.find_first_not_of(" \t"), std::string::npos);
            if (at > 0) {
                EXPECT_EQ(line[0], ' ');
            }
            unfolded += line;
        }
        // Holds when the field's last CR LF is also its end, with no text left over.
        EXPECT_EQ(at, field.size());
        if (!c.encoded) {
            EXPECT_EQ(unfolded, "Subject: " + c.subject);
            continue;
        }
        // Each word at most 75 characters and whole characters, and together they
        // are the subject.
        const std::regex word(R"(=\?UTF-8\?([BQ])\?([^?]*)\?=)");
        // Joins the contents of the words alone. The blanks and line ends between two words are
        // not part of the text, so a blank of the subject must be encoded inside a word to
        // survive.
        std::string decoded;
        for (auto it = std::sregex_iterator(field.begin(), field.end(), word); it != std::sregex_iterator(); ++it) {
            EXPECT_LE(it->length(), 75);
            std::string text = DecodeWord((*it)[1].str()[0], (*it)[2].str());
            CBodyScanner scan;
            scan.Feed(text.data(), text.size());
            // Each word is scanned by itself. Finish is what notices a character cut short at the
            // end, so a four-byte character spread over two words fails here although the joined
            // text would be right.
            scan.Finish();
            EXPECT_TRUE(scan.IsUtf8()) << it->str();
            decoded += text;
        }
        EXPECT_EQ(decoded, c.subject);
    }
}

// Covers a name that would stand bare and one that would need quotes because of its comma; past
// the line limit both are encoded instead.
TEST(WireFormTest, ANameTooLongForOneLineIsEncodedAndFolded)
{
    for (const std::string& name : {std::string(990, 'n'), "Doe, " + std::string(990, 'j')}) {
        std::string field = FormatToField({{"a@x", name}});
        EXPECT_EQ(field.substr(0, 14), "To: =?UTF-8?Q?");
        for (std::size_t at = 0, nl; (nl = field.find("\r\n", at)) != std::string::npos; at = nl + 2)
            EXPECT_LE(nl - at, 78u);
        EXPECT_EQ(field.substr(field.size() - 8), " <a@x>\r\n");
    }
    // One character short of the limit keeps the plain form.
    std::string name(998 - std::string("To: <a@x>").size(), 'n');
    // "To: <a@x>" takes 9 characters, so the name has 989 letters and the line is exactly 998
    // long. The name of 990 letters above would have made 999.
    EXPECT_EQ(FormatToField({{"a@x", name}}), "To: " + name + "<a@x>\r\n");
}

TEST(WireFormTest, MessageIdsAreDistinctAndWellFormed)
{
    std::set<std::string> seen;
    const std::regex form(R"(<[0-9a-f]{32}@example\.org>)");
    for (int i = 0; i < 100000; ++i) {
        std::string id = MakeMessageId("me@example.org");
        ASSERT_TRUE(std::regex_match(id, form)) << id;
        // insert reports false in second when the ID is already in the set.
        ASSERT_TRUE(seen.insert(id).second) << id;
    }
    // The domain: the return address's, or this host's when that has none.
    struct Case {
        const char* from;
        const char* domain;  // nullptr: the host's name
    };
    // The domain starts after the last "@", and an address literal in brackets is kept. An empty
    // domain, one with two dots in a row or one with a blank is not used.
    const Case cases[] = {
        {"me@example.org", "example.org"}, {"a@b@sub.example.org", "sub.example.org"}, {"me@[192.0.2.1]", "[192.0.2.1]"},
        {"", nullptr}, {"me", nullptr}, {"me@", nullptr}, {"me@bad..example", nullptr}, {"me@a b", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        std::string id = MakeMessageId(c.from);
        std::size_t at = id.find('@');
        // "<" and 32 hexadecimal digits come before the "@", which puts it at index 33.
        ASSERT_EQ(at, 33u) << id;
        // Leaves out the "@" and the closing ">": the 2 stands for these two characters.
        std::string domain = id.substr(at + 1, id.size() - at - 2);
        if (c.domain) {
            EXPECT_EQ(domain, c.domain);
        } else {
            EXPECT_FALSE(domain.empty());
            EXPECT_EQ(domain.find_first_of("@<> []"), std::string::npos) << domain;
        }
    }
}

TEST(WireFormTest, NoRecipientsLeavesTheMessageAlone)
{
    WireForm session;
    Submission mail;
    // A marker in place of a header: it shows that a refused message does not overwrite the form.
    session.form.header = "untouched";
    mail.body = TextBody("x");
    EXPECT_FALSE(session.PrepareMail(mail));
    EXPECT_EQ(session.GetLastErrorText(), "No Recipients");
    EXPECT_EQ(session.form.header, "untouched");
}

TEST(WireFormTest, DateIsEnglishWithFourDigitYearAndNumericZone)
{
    struct Case {
        const char* zone;  // POSIX TZ rules, so no time zone data is needed
        std::time_t t;
        const char* text;
    };
    // In POSIX rules the sign is reversed: "IST-5:30" lies east of Greenwich. 1704067199 is
    // 23:59:59 UTC on 31 December 2023, so five hours west it is 18:59:59 with "-0500". The first
    // case falls in summer time, hence "+0100" for a zone whose base is 0.
    const Case cases[] = {
        {"GMT0BST,M3.5.0/1,M10.5.0", 931179802, "Mon, 05 Jul 1999 14:03:22 +0100"},
        {"EST5EDT,M3.2.0,M11.1.0", 1704067199, "Sun, 31 Dec 2023 18:59:59 -0500"},
        {"IST-5:30", 1709251200, "Fri, 01 Mar 2024 05:30:00 +0530"},
        {"UTC0", 0, "Thu, 01 Jan 1970 00:00:00 +0000"},
    };
    const char* old = std::getenv("TZ");
    // Copied at once, because setenv may replace the storage that getenv's pointer leads to. The
    // pointer is used later just to tell a variable that was unset from one that was empty.
    std::string saved = old ? old : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        setenv("TZ", c.zone, 1);
        // Makes the C library read TZ again; changing the variable alone need not reach the time
        // functions.
        tzset();
        EXPECT_EQ(FormatMailDate(c.t), c.text);
    }
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // The zone belongs to the whole process, so it is read back after the restore for the tests
    // that follow.
    tzset();
}

// Mail readers parse the Date header's names; the user's language must not reach them.
TEST(WireFormTest, DateStaysEnglishUnderAnotherLanguage)
{
    const char* old = std::getenv("TZ");
    std::string saved = old ? old : "";
    setenv("TZ", "UTC0", 1);
    tzset();
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8"}) {
        SCOPED_TRACE(name);
        // A missing locale would make this pass for nothing: scripts/setup.sh installs them.
        ASSERT_NE(std::setlocale(LC_ALL, name), nullptr) << "locale not installed";
        try {
            // Sets the C++ locale as well as the C one, so that a formatter built on streams would
            // be caught too. The constructor throws runtime_error when the name is unknown.
            std::locale::global(std::locale(name));
        } catch (const std::runtime_error&) {
            FAIL() << "C++ locale not available";
        }
        char probe[32];
        const std::time_t sunday = 1704067199;  // Sun, 31 Dec 2023
        // A check on the test itself: unless strftime now gives other names for this day and
        // month, an English date below would prove nothing.
        std::strftime(probe, sizeof probe, "%a %b", std::gmtime(&sunday));
        ASSERT_STRNE(probe, "Sun Dec") << "the locale does not change the names";

        EXPECT_EQ(FormatMailDate(sunday), "Sun, 31 Dec 2023 23:59:59 +0000");
        EXPECT_EQ(FormatMailDate(1715000000), "Mon, 06 May 2024 12:53:20 +0000");
    }
    // Both locales are process-wide and would otherwise stay French for later tests.
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(WireFormTest, QuotedPrintableBodyInPieces)
{
    struct Case {
        const char* name;
        std::string body;
        std::string wire;
    };
    // With the "=" of a soft break 75 characters make a line of 76, the longest that
    // quoted-printable allows.
    const std::string x75(75, 'x');
    // Of the blanks that end a line just the last is encoded: "a  " becomes "a =20". A code is
    // never split: after 74 characters and the "=", the three of "=C3" no longer fit, so the break
    // comes before them. 5000 characters are 66 lines of 75 and one of 50. A dot that a soft break
    // moves to the start of a line is doubled like any other.
    const Case cases[] = {
        {"empty", "", ""},
        {"UTF-8 letters", "caf\xc3\xa9\nna\xc3\xafve", "caf=C3=A9\r\nna=C3=AFve\r\n"},
        {"equals sign and controls", "a=b\x01\x7f", "a=3Db=01=7F\r\n"},
        {"blanks before a line end", "a \nb\t\r\nc \rd", "a=20\r\nb=09\r\nc=20\r\nd\r\n"},
        {"blank at the end", "a  ", "a =20\r\n"},
        {"blanks inside stay", "a b\tc", "a b\tc\r\n"},
        {"76 characters get a soft break", x75 + "y", x75 + "=\r\ny\r\n"},
        {"75 fit", x75 + "\n", x75 + "\r\n"},
        {"no code cut by a soft break", std::string(74, 'x') + "\xc3\xa9", std::string(74, 'x') + "=\r\n=C3=A9\r\n"},
        {"a 5,000-character line", std::string(5000, 'z'), [] {
             std::string w;
             for (int i = 0; i < 66; ++i)
                 w += std::string(75, 'z') + "=\r\n";
             return w + std::string(50, 'z') + "\r\n";
         }()},
        {"dot at the start of a line", ".\xc3\xa9\n.\n..", "..=C3=A9\r\n..\r\n...\r\n"},
        {"dot after a soft break", x75 + ".x", x75 + "=\r\n..x\r\n"},
        {"dot after an encoded line end", "\xc3\xa9\r\n.", "=C3=A9\r\n..\r\n"},
        {"CR LF, bare CR, bare LF", "a\r\nb\rc\nd\r", "a\r\nb\r\nc\r\nd\r\n"},
        {"blank after a soft break", x75 + " \n", x75 + "=\r\n=20\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Pieces(CBodyEncoder::QUOTED_PRINTABLE, c.body), c.wire);
        // Where the session chooses quoted-printable, a body read in pieces gives it too.
        WireForm session;
        Submission mail;
        mail.AddRecipient(RecipientKind::TO, "ann@example.org", "Ann");
        mail.body = TextBody(c.body);
        ASSERT_TRUE(session.PrepareMail(mail));
        // Cases of short ASCII lines are sent plain by the session, so their quoted-printable form
        // is checked on the encoder alone.
        if (session.form.bodyMode == CBodyEncoder::QUOTED_PRINTABLE) {
            EXPECT_EQ(session.StuffBody(mail), c.wire);
            // Pieces of 1 byte cut within each two-byte character and each CR LF; 2 and 5 move the
            // cuts to other places.
            for (std::size_t piece : {1, 2, 5})
                EXPECT_EQ(session.BodyFromSource(c.body, piece), c.wire) << "pieces of " << piece;
        }
    }
}

// Undoes the wire form: dots, soft breaks and codes; CR LF becomes LF.
std::string DecodeQuotedWire(const std::string& wire)
{
    std::string out;
    std::size_t at = 0;
    // Works on the lines as sent, so the dot is taken off before the codes are decoded, the
    // reverse of the sending order.
    for (std::size_t nl; (nl = wire.find("\r\n", at)) != std::string::npos; at = nl + 2) {
        std::string line = wire.substr(at, nl - at);
        // A doubled dot may bring a line to 77, as transparency adds it after the line was
        // measured. line[0] may be read on an empty line too, where it gives the terminating NUL.
        EXPECT_LE(line.size(), line[0] == '.' ? 77u : 76u) << line;
        if (line[0] == '.') {
            EXPECT_EQ(line[1], '.') << "a dot not doubled";
            line.erase(0, 1);
        }
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
        if (!line.empty()) {
            EXPECT_TRUE(line.back() != ' ' && line.back() != '\t') << "a blank before a line end";
        }
        // An equals sign of the text is sent as "=3D", so a bare "=" at the end can mean nothing
        // but a soft break. It joins this line to the next: "xx=" and "y" give "xxy" and one line
        // end.
        bool soft = !line.empty() && line.back() == '=';
        if (soft)
            line.pop_back();
        out += DecodeWord('q', line);
        if (!soft)
            out += '\n';
    }
    EXPECT_EQ(at, wire.size());
    return out;
}

TEST(WireFormTest, QuotedPrintableDecodesToTheBody)
{
    // Bodies from the bytes where the encoder has choices to make.
    const char alphabet[] = {'.', ' ', '\t', '\r', '\n', 'a', '=', '\xc3', '\xa9'};
    // A fixed seed gives the same 300 bodies on each run, so a failure can be repeated.
    std::mt19937 random(11);
    for (int n = 0; n < 300; ++n) {
        std::string body;
        std::size_t size = random() % 400;
        // About two bytes in three are a plain 'a', which lets lines grow long enough for soft
        // breaks. The array has no terminating NUL, so sizeof is exactly the number of its
        // characters.
        for (std::size_t i = 0; i < size; ++i)
            body += random() % 3 ? 'a' : alphabet[random() % sizeof alphabet];
        SCOPED_TRACE(::testing::PrintToString(body));
        CBodyEncoder encoder(CBodyEncoder::QUOTED_PRINTABLE);
        std::string wire;
        for (std::size_t at = 0; at < body.size();) {
            // May be 0, which feeds the encoder an empty piece; the loop then tries again from the
            // same place.
            std::size_t take = std::min<std::size_t>(random() % 100, body.size() - at);
            encoder.Append(wire, body.data() + at, take);
            at += take;
        }
        encoder.Finish(wire);
        for (unsigned char c : wire)
            ASSERT_LT(c, 0x80);
        // The pattern tries "\r\n" before "\r", so a CR LF becomes one line end and not two.
        std::string lines = std::regex_replace(body, std::regex("\r\n|\r"), "\n");
        // The encoder ends the last line itself, so the expected text gets the same line end,
        // except when the body is empty.
        if (!lines.empty() && lines.back() != '\n')
            lines += '\n';
        EXPECT_EQ(DecodeQuotedWire(wire), lines);
    }
}

// The limit is 998 characters without the line end. Pure ASCII counts as UTF-8, and a NUL is
// reported but does not by itself call for quoted-printable.
TEST(WireFormTest, ScannerDecidesTheBodysForm)
{
    struct Case {
        const char* name;
        std::string body;
        bool eightBit, longLine, utf8, nul;
    };
    const std::string x998(998, 'x');
    const Case cases[] = {
        {"short ASCII lines", "a\nb\r\nc\rd", false, false, true, false},
        {"lines of exactly 998", x998 + "\n" + x998 + "\r\n" + x998 + "\r" + x998, false, false, true, false},
        {"a line of 999 at the end", x998 + "\n" + x998 + "x", false, true, true, false},
        {"a line of 999 before LF", x998 + "x\n", false, true, true, false},
        {"old Mac line ends between long lines", x998 + "\r" + x998 + "\r", false, false, true, false},
        {"CR LF counts once", std::string(997, 'x') + "\r\n" + std::string(997, 'x'), false, false, true, false},
        {"UTF-8", "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x98\x80", true, false, true, false},
        {"Latin-1", "caf\xe9", true, false, false, false},
        {"overlong", "\xc0\xaf", true, false, false, false},
        {"overlong three bytes", "\xe0\x80\xaf", true, false, false, false},
        {"surrogate", "\xed\xa0\x80", true, false, false, false},
        {"past U+10FFFF", "\xf4\x90\x80\x80", true, false, false, false},
        {"cut short at the end", "ab\xe2\x82", true, false, false, false},
        {"continuation without a lead", "a\x80", true, false, false, false},
        {"NUL", std::string("a\0b", 3), false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Size + 1 feeds the body in one call. The smaller pieces split characters and CR LFs, so
        // the scanner must carry its state from one Feed to the next.
        for (std::size_t piece : {c.body.size() + 1, std::size_t{1}, std::size_t{7}, std::size_t{999}}) {
            CBodyScanner scan;
            for (std::size_t at = 0; at < c.body.size(); at += piece)
                scan.Feed(c.body.data() + at, std::min(piece, c.body.size() - at));
            // Needed for what can be judged at the end alone, such as the unfinished character in
            // "ab\xe2\x82".
            scan.Finish();
            EXPECT_EQ(scan.HasEightBit(), c.eightBit) << piece;
            EXPECT_EQ(scan.HasLongLine(), c.longLine) << piece;
            EXPECT_EQ(scan.IsUtf8(), c.utf8) << piece;
            EXPECT_EQ(scan.HasNul(), c.nul) << piece;
            EXPECT_EQ(scan.NeedsQuotedPrintable(), c.eightBit || c.longLine);
        }
    }
    // Line ends at every place within a sixteen-byte step.
    for (std::size_t lead = 0; lead < 32; ++lead) {
        for (std::size_t len : {998, 999}) {
            for (const char* end : {"\n", "\r", "\r\n"}) {
                std::string body = std::string(lead, 'a') + end + std::string(len, 'x') + end + "b";
                CBodyScanner scan;
                scan.Feed(body.data(), body.size());
                EXPECT_EQ(scan.HasLongLine(), len == 999) << lead << " " << len;
            }
        }
    }
}

}  // namespace
