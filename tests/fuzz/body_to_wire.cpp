// The body's way to the wire, cut into pieces of every size from one byte to the whole
// body, next to plain versions of the same rules written here line by line:
// - plain: every CR LF, lone CR and lone LF ends a line; each line goes out with CR LF,
//   one more "." before a line that begins with one; an unended last line is ended;
// - quoted-printable: the same lines once the dots and the encoding (RFC 2045 section
//   6.7) are undone, and every wire line as that section allows;
// - the scan: 8-bit bytes, NULs, lines over 998 characters and valid UTF-8, also
//   when stretches that begin after a line end are scanned apart and joined;
// - the session: what follows the header, an empty body being one empty line.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mail/body_encoder.h"
#include "mail/body_scanner.h"
#include "mail/smtp_session.h"

namespace {

std::size_t g_pieceSize = 0;

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "%s (piece size %zu)\n", what, g_pieceSize);
        std::abort();
    }
}

std::vector<std::string> Lines(const std::string& body)
{
    std::vector<std::string> lines;
    std::string line;
    bool ended = true;  // the last character read ended a line
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '\r' || body[i] == '\n') {
            if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n')
                ++i;
            lines.push_back(line);
            line.clear();
            ended = true;
        } else {
            line += body[i];
            ended = false;
        }
    }
    if (!ended)
        lines.push_back(line);
    return lines;
}

std::string Join(const std::vector<std::string>& lines, bool doubleDots)
{
    std::string out;
    for (const std::string& l : lines)
        out += (doubleDots && !l.empty() && l[0] == '.' ? "." : "") + l + "\r\n";
    return out;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Undoes the dots and the encoding, checking each wire line on the way.
std::string DecodeQuotedPrintable(const std::string& wire)
{
    Check(wire.empty() || (wire.size() >= 2 && wire.compare(wire.size() - 2, 2, "\r\n") == 0), "QP: unended last line");
    std::string out;
    for (std::size_t at = 0; at < wire.size();) {
        std::size_t end = wire.find("\r\n", at);
        std::string line = wire.substr(at, end - at);
        at = end + 2;
        if (!line.empty() && line[0] == '.') {
            Check(line.size() > 1 && line[1] == '.', "QP: a line begins with a single dot");
            line.erase(0, 1);
        }
        Check(line.size() <= 76, "QP: a line longer than 76 characters");
        Check(line.empty() || (line.back() != ' ' && line.back() != '\t'), "QP: a blank before a line end");
        bool soft = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(line[i]);
            Check((c >= 33 && c <= 126) || c == ' ' || c == '\t', "QP: a character that must be encoded");
            if (c != '=') {
                out += static_cast<char>(c);
            } else if (i + 1 == line.size()) {
                soft = true;
            } else {
                Check(i + 2 < line.size() && HexValue(line[i + 1]) >= 0 && HexValue(line[i + 2]) >= 0,
                      "QP: \"=\" without two hex digits");
                out += static_cast<char>(HexValue(line[i + 1]) * 16 + HexValue(line[i + 2]));
                i += 2;
            }
        }
        if (!soft)
            out += "\r\n";
    }
    return out;
}

bool ValidUtf8(const std::string& s)
{
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int n = 0;
        std::uint32_t v = c;
        if (c >= 0x80) {
            if ((c & 0xE0) == 0xC0)
                n = 1, v = c & 0x1F;
            else if ((c & 0xF0) == 0xE0)
                n = 2, v = c & 0x0F;
            else if ((c & 0xF8) == 0xF0)
                n = 3, v = c & 0x07;
            else
                return false;
        }
        if (i + n >= s.size())
            return n == 0;
        for (int k = 1; k <= n; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            v = (v << 6) | (d & 0x3F);
        }
        static const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (v < least[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
            return false;
        i += static_cast<std::size_t>(n) + 1;
    }
    return true;
}

std::string EncodeInPieces(CBodyEncoder::Mode mode, const std::string& body, std::size_t k)
{
    CBodyEncoder encoder(mode);
    std::string out;
    for (std::size_t at = 0; at < body.size(); at += k) {
        std::size_t take = std::min(k, body.size() - at);
        // Exactly the room promised, so that a write past it is seen.
        std::vector<char> room(encoder.MaxOutput(take));
        std::size_t n = encoder.Encode(body.data() + at, take, room.data());
        Check(n <= room.size(), "more output than MaxOutput");
        out.append(room.data(), n);
    }
    std::vector<char> room(encoder.MaxOutput(0));
    std::size_t n = encoder.Finish(room.data());
    Check(n <= room.size(), "more output from Finish than MaxOutput(0)");
    out.append(room.data(), n);
    return out;
}

// The body on the wire as the session sends it, without a connection.
std::string StuffBody(const std::string& body)
{
    MessageForm form;
    std::string out;
    auto text = TextBody(body);
    EncodeMailBody(text.get(), form, [&out](const char* p, std::size_t n) {
        out.append(p, n);
        return true;
    });
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = Lines(body);
    const std::string plain = Join(lines, true);
    const std::string normalized = Join(lines, false);
    bool eightBit = false, nul = false, longLine = false;
    std::size_t column = 0;
    for (char ch : body) {
        eightBit = eightBit || static_cast<unsigned char>(ch) > 127;
        nul = nul || ch == '\0';
        column = ch == '\r' || ch == '\n' ? 0 : column + 1;
        longLine = longLine || column > 998;
    }
    const bool utf8 = ValidUtf8(body);

    std::string quotedWhole;
    for (std::size_t k = std::max<std::size_t>(size, 1); k >= 1; --k) {
        g_pieceSize = k;
        Check(EncodeInPieces(CBodyEncoder::PLAIN, body, k) == plain, "plain: differs from the line-by-line form");
        std::string quoted = EncodeInPieces(CBodyEncoder::QUOTED_PRINTABLE, body, k);
        if (k == std::max<std::size_t>(size, 1)) {
            quotedWhole = quoted;
            Check(DecodeQuotedPrintable(quoted) == normalized, "QP: decodes to other lines");
        } else {
            Check(quoted == quotedWhole, "QP: depends on where the pieces end");
        }

        CBodyScanner scan;
        for (std::size_t at = 0; at < size; at += k)
            scan.Feed(body.data() + at, std::min(k, size - at));
        scan.Finish();
        Check(scan.HasEightBit() == eightBit, "scan: 8-bit bytes");
        Check(scan.HasNul() == nul, "scan: NUL");
        Check(scan.HasLongLine() == longLine, "scan: line over 998 characters");
        Check(scan.NeedsQuotedPrintable() == (eightBit || longLine), "scan: quoted-printable needed");
        Check(scan.IsUtf8() == utf8, "scan: UTF-8");
    }

    // Cut after every line end, the two stretches scanned apart and joined.
    g_pieceSize = 0;
    for (std::size_t at = 1; at <= size; ++at) {
        if (body[at - 1] != '\r' && body[at - 1] != '\n')
            continue;
        CBodyScanner first, second;
        first.Feed(body.data(), at);
        second.Feed(body.data() + at, size - at);
        if (at < size)
            first.Join(second);
        first.Finish();
        Check(first.HasEightBit() == eightBit, "joined scan: 8-bit bytes");
        Check(first.HasNul() == nul, "joined scan: NUL");
        Check(first.HasLongLine() == longLine, "joined scan: line over 998 characters");
        Check(first.IsUtf8() == utf8, "joined scan: UTF-8");
    }

    Check(StuffBody(body) == (body.empty() ? "\r\n" : plain), "session: the body after the header");
    return 0;
}
