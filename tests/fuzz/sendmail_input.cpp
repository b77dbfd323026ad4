// The sendmail interface's message reader and address lists, on any input:
// - the same header and body whatever sizes the reads of standard input come in
//   (a CR LF or a line's dot cut by a read boundary), with and without -i;
// - the header's lines end in CR LF, and no other CR or LF is in them;
// - no body piece passes what was asked for by more than the one dot held back (but
//   the line that ended a header that was not RFC 5322's, given whole);
// - without -i, no line of the body is a lone dot;
// - the address lists of the header hold no line break, bracket or blank outside quotes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "mail/address_list.h"
#include "mail/sendmail_input.h"

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

struct Read {
    bool ok = false;
    std::string header;
    std::string body;
    std::vector<std::string> addresses;
};

Read ReadWith(const std::string& input, std::size_t step, bool dotEnds, std::size_t maxPiece)
{
    auto pos = std::make_shared<std::size_t>(0);
    CMessageReader reader(
        [&input, step, pos](char* p, std::size_t n) -> long long {
            std::size_t take = std::min({n, step, input.size() - *pos});
            std::memcpy(p, input.data() + *pos, take);
            *pos += take;
            return static_cast<long long>(take);
        },
        dotEnds);
    Read r;
    r.ok = reader.ReadHeader();
    r.header = reader.HeaderText();
    for (const CHeaderField& f : reader.m_fields)
        for (const std::string& a : ParseAddressList(f.Value()))
            r.addresses.push_back(a);
    std::string piece;
    // The first may be the line that ended a header which was not RFC 5322's, whole.
    for (bool first = true; reader.ReadBody(piece, maxPiece); first = false) {
        Check(!piece.empty(), "a body piece reported but empty");
        Check(piece.size() <= maxPiece + 1 || (first && piece.size() <= CMessageReader::MAX_HEADER + 2),
              "a body piece past its size");
        r.body += piece;
        piece.clear();
    }
    return r;
}

// The address with its quoted parts taken out.
std::string Unquoted(const std::string& a)
{
    std::string out;
    bool quoted = false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (quoted && a[i] == '\\')
            ++i;
        else if (a[i] == '"')
            quoted = !quoted;
        else if (!quoted)
            out += a[i];
    }
    return out;
}

bool LineStartsWithLoneDot(const std::string& body)
{
    for (std::size_t i = 0; i < body.size(); ++i) {
        bool start = i == 0 || body[i - 1] == '\n' || body[i - 1] == '\r';
        if (start && body[i] == '.' && (i + 1 == body.size() || body[i + 1] == '\n' || body[i + 1] == '\r'))
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    for (bool dotEnds : {false, true}) {
        const Read whole = ReadWith(input, input.size() + 1, dotEnds, 4096);
        for (std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}}) {
            const Read r = ReadWith(input, step, dotEnds, 5);
            Check(r.ok == whole.ok && r.header == whole.header, "the header depends on the reads' sizes");
            Check(r.body == whole.body, "the body depends on the reads' sizes");
        }
        const std::string& h = whole.header;
        Check(h.size() >= 2 && h.compare(h.size() - 2, 2, "\r\n") == 0, "the header does not end in CR LF");
        for (std::size_t i = 0; i < h.size(); ++i)
            Check((h[i] != '\r' || (i + 1 < h.size() && h[i + 1] == '\n')) && (h[i] != '\n' || (i > 0 && h[i - 1] == '\r')),
                  "a bare CR or LF in the header");
        if (dotEnds)
            Check(!LineStartsWithLoneDot(whole.body), "a lone dot passed without -i");
        for (const std::string& a : whole.addresses) {
            Check(a.find_first_of("\r\n") == std::string::npos, "an address with a line break");
            Check(Unquoted(a).find_first_of("<>,; \t") == std::string::npos, "an address with a bracket or blank");
            Check(!a.empty(), "an empty address");
        }
    }
    return 0;
}
