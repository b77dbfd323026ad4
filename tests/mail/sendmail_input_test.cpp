// The sendmail interface's message reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "mail/sendmail_input.h"

namespace {

// A source that hands the input over in reads of at most `step` bytes, so that
// line ends fall across reads.
CMessageReader::Source Pieces(const std::string& input, std::size_t step)
{
    // The read position is shared, so a copy of the returned function goes on where the other
    // stopped. The input itself is captured by value because callers pass temporaries that are
    // gone before the first read.
    auto pos = std::make_shared<std::size_t>(0);
    return [input, step, pos](char* p, std::size_t n) -> long long {
        // At the end of the input the remainder is 0, so the source returns 0 from then on. With a
        // step of 1, "\r\n" arrives as two reads and the reader has to remember the CR.
        std::size_t take = std::min({n, step, input.size() - *pos});
        std::memcpy(p, input.data() + *pos, take);
        *pos += take;
        return static_cast<long long>(take);
    };
}

struct Read {
    std::string header;
    std::string body;
};

// The header must be read first, as ReadBody goes on from where it ended. A failure is recorded
// with EXPECT because ASSERT cannot be used in a function that returns a value.
Read ReadAll(const std::string& input, bool dotEnds, std::size_t step)
{
    CMessageReader r(Pieces(input, step), dotEnds);
    EXPECT_TRUE(r.ReadHeader());
    Read out{r.HeaderText(), ""};
    // ReadBody appends to the string and returns false once nothing is left. Asking for only 7
    // bytes makes longer bodies take several calls, so lines and dots also fall across those.
    while (r.ReadBody(out.body, 7)) {
    }
    return out;
}

TEST(SendmailMessageReader, KeepsTheHeaderAsItCameWithCrLfLineEnds)
{
    struct Case {
        const char* name;
        std::string input;
        bool dotEnds;
        std::string header;  // with the empty line that ends it
        std::string body;
    };
    // Header lines come out with CR LF, but body text keeps its own line ends. The exception is a
    // line read as a possible field that turns out to be text: "this is text\n" is handed to the
    // body as "this is text\r\n", while "more\n" after it is unchanged.
    const Case cases[] = {
        {"LF", "To: a@x\nSubject: hi\n\nbody\n", true, "To: a@x\r\nSubject: hi\r\n\r\n", "body\n"},
        {"CR LF and lone CR", "To: a@x\r\nX: y\r\rline\r\n", true, "To: a@x\r\nX: y\r\n\r\n", "line\r\n"},
        {"folded, kept folded", "Subject: a\n  b\n\tc\n\nx", true, "Subject: a\r\n  b\r\n\tc\r\n\r\n", "x"},
        {"no empty line: all header", "To: a@x\n", true, "To: a@x\r\n\r\n", ""},
        {"empty input", "", true, "\r\n", ""},
        {"body only", "\nhello\n", true, "\r\n", "hello\n"},
        {"a line that is no field starts the body", "To: a@x\nthis is text\nmore\n", true, "To: a@x\r\n\r\n",
         "this is text\r\nmore\n"},
        {"a continuation first is no field", " x: y\nz\n", true, "\r\n", " x: y\r\nz\n"},
        {"obsolete blank before the colon", "Subject : hi\n\nb\n", true, "Subject : hi\r\n\r\n", "b\n"},
        {"mbox separator dropped", "From me@x Mon Jan  1 00:00:00 2024\nTo: a@x\n\nb\n", true, "To: a@x\r\n\r\n",
         "b\n"},
        {"lone dot ends the input", "To: a@x\n\nline\n.\nnot read\n", true, "To: a@x\r\n\r\n", "line\n"},
        {"lone dot with CR LF", "To: a@x\r\n\r\nline\r\n.\r\nnot read\r\n", true, "To: a@x\r\n\r\n", "line\r\n"},
        {"lone dot after a lone CR", "To: a@x\n\nline\r.\rnot read", true, "To: a@x\r\n\r\n", "line\r"},
        {"lone dot first in the body", "To: a@x\n\n.\nnot read\n", true, "To: a@x\r\n\r\n", ""},
        {"lone dot at the very end", "To: a@x\n\nline\n.", true, "To: a@x\r\n\r\n", "line\n"},
        {"lone dot in the header", "To: a@x\n.\nnot read\n", true, "To: a@x\r\n\r\n", ""},
        {"-i: a lone dot is text", "To: a@x\n\nline\n.\nmore\n", false, "To: a@x\r\n\r\n", "line\n.\nmore\n"},
        {"dots that are not alone", "To: a@x\n\n..\n. \n.x\na.\n", true, "To: a@x\r\n\r\n", "..\n. \n.x\na.\n"},
        {"last line without its end", "To: a@x\n\nend", true, "To: a@x\r\n\r\n", "end"},
        {"8-bit kept", "Subject: \xc3\x85sa\n\n\xc3\xa5\n", true, "Subject: \xc3\x85sa\r\n\r\n", "\xc3\xa5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Step 1 splits every CR LF, step 2 splits those at odd offsets, and 1000 is longer than
        // any input here, so everything comes in one read. The result must not depend on the step.
        for (std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{1000}}) {
            SCOPED_TRACE(step);
            Read r = ReadAll(c.input, c.dotEnds, step);
            EXPECT_EQ(r.header, c.header);
            EXPECT_EQ(r.body, c.body);
        }
    }
}

TEST(SendmailMessageReader, FindsUnfoldedValuesAndRemovesEveryField)
{
    // The field names differ in case from those looked up, and both "To" and the second "BCC" are
    // folded. Removing "bcc" must take both fields along with the continuation line "\te@x".
    std::string input = "to: Ann <a@x>,\n Bob <b@x>\nBcc: c@x\nSubject: s\nBCC: d@x,\n\te@x\n\nbody\n";
    CMessageReader r(Pieces(input, 3), true);
    ASSERT_TRUE(r.ReadHeader());
    ASSERT_NE(r.Find("To"), nullptr);
    // Unfolding drops the line end but keeps the blank after it, so ",\n Bob" reads ", Bob".
    // HeaderText below still shows the field folded.
    EXPECT_EQ(r.Find("To")->Value(), "Ann <a@x>, Bob <b@x>");
    EXPECT_EQ(r.Find("Date"), nullptr);
    r.Remove("bcc");
    r.Add("Date", "Mon, 05 Jul 1999 14:03:22 +0100");
    // An added field goes after the existing ones and before the empty line that closes the
    // header.
    EXPECT_EQ(r.HeaderText(), "to: Ann <a@x>,\r\n Bob <b@x>\r\nSubject: s\r\nDate: Mon, 05 Jul 1999 14:03:22 +0100\r\n\r\n");
}

TEST(SendmailMessageReader, MemoryStaysBoundedWhateverTheLines)
{
    // One body line of 3 MB comes in pieces of the size asked for.
    const std::string line(3 * 1000 * 1000, 'x');
    CMessageReader body(Pieces("To: a@x\n\n" + line, 64 * 1024), true);
    ASSERT_TRUE(body.ReadHeader());
    std::string all, piece;
    while (body.ReadBody(piece, 100000)) {
        // A piece may be one byte longer than the size asked for. Clearing it after each round is
        // needed because ReadBody appends; otherwise this would measure the whole body so far.
        EXPECT_LE(piece.size(), 100001u);
        all += piece;
        piece.clear();
    }
    EXPECT_EQ(all, line);

    // A header section past its limit fails, a line or many.
    for (const std::string& header : {"X: " + std::string(CMessageReader::MAX_HEADER, 'y') + "\n\nbody\n",
                                      [] {
                                          std::string h;
                                          // Each filler line is 71 bytes, so no single line is
                                          // long and only their sum passes the limit. The other
                                          // header passes it with one line.
                                          while (h.size() <= CMessageReader::MAX_HEADER)
                                              h += "X-Filler: " + std::string(60, 'z') + "\n";
                                          return h + "\nbody\n";
                                      }()}) {
        CMessageReader r(Pieces(header, 64 * 1024), true);
        EXPECT_FALSE(r.ReadHeader());
        EXPECT_TRUE(r.HeaderTooLong());
    }
}

TEST(SendmailMessageReader, ReadFailuresAndNulBytesAreReported)
{
    // The explicit length is needed: without it the string would end at its first NUL. A NUL does
    // not make reading fail, it only sets HasNul, which is asked once the body has been read to
    // its end.
    for (const std::string& input : {std::string("To: a@x\n\nx\0y\n", 14), std::string("To: a\0@x\n\nxy\n", 14)}) {
        CMessageReader nul(Pieces(input, 3), true);
        EXPECT_TRUE(nul.ReadHeader());
        std::string body;
        while (nul.ReadBody(body, 100)) {
        }
        EXPECT_TRUE(nul.HasNul());
    }

    int calls = 0;
    CMessageReader r(
        [&calls](char* p, std::size_t) -> long long {
            // The first call delivers one complete field and the second fails. Were the failure
            // taken for the end of the input, ReadHeader would succeed, as a header without an
            // empty line is accepted. errno is set before returning because GetError must report
            // it.
            if (calls++ > 0) {
                errno = EIO;
                return -1;
            }
            std::memcpy(p, "To: a@x\n", 8);
            return 8;
        },
        true);
    EXPECT_FALSE(r.ReadHeader());
    EXPECT_TRUE(r.Failed());
    EXPECT_EQ(r.GetError(), EIO);
}

}  // namespace
