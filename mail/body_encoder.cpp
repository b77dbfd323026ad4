#include "mail/body_encoder.h"

#include <array>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Finds the CRs and LFs of a piece in order, sixteen bytes a step: one load gives the
// line ends of a whole block, so that short lines (a file of lone dots) cost a few
// instructions each and long ones a step per sixteen bytes.
class CLineEndFinder {
public:
    explicit CLineEndFinder(const char* end) : m_end(end) {}

    // The first CR or LF at or after from, or the end.
    const char* Next(const char* from)
    {
#if defined(__SSE2__)
        for (;;) {
            // Unsigned, so that a from before the block (or no block yet) is far out.
            std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(from) - reinterpret_cast<std::uintptr_t>(m_block);
            if (offset < 16) {
                unsigned m = m_mask & (~0u << offset);
                if (m)
                    return m_block + __builtin_ctz(m);
                from = m_block + 16;
            }
            if (m_end - from < 16)
                break;
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            m_block = from;
            m_mask = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')))));
        }
#endif
        while (from < m_end && *from != '\r' && *from != '\n')
            ++from;
        return from;
    }

private:
    const char* m_end;
    const char* m_block = nullptr;  // the block whose line ends m_mask holds
    unsigned m_mask = 0;
};

// Copies [from, to) to o and moves o on. A short run is one sixteen-byte move when the
// input has that much left (the output has the room: see MaxOutput).
inline void CopyRun(char*& o, const char* from, const char* to, const char* end)
{
    auto n = static_cast<std::size_t>(to - from);
#if defined(__SSE2__)
    if (n <= 16 && end - from >= 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
        o += n;
        return;
    }
#endif
    std::memcpy(o, from, n);
    o += n;
}

}  // namespace

std::size_t CBodyEncoder::MaxOutput(std::size_t n) const
{
    // Plain: a line end or a dot at most doubles a byte, and a CR left from the last
    // piece adds its LF. Quoted-printable: "=XX" for a byte, a soft break in every 25
    // of those, a blank left from the last piece.
    // Sixteen more for the short-run copy, which may write past what it keeps.
    return m_mode == PLAIN ? 2 * n + 3 + 16 : 4 * n + 8;
}

std::size_t CBodyEncoder::Encode(const char* p, std::size_t n, char* out)
{
    if (n == 0)
        return 0;
    m_bAny = true;
    return m_mode == PLAIN ? EncodePlain(p, p + n, out) : EncodeQuoted(p, p + n, out);
}

std::size_t CBodyEncoder::EncodePlain(const char* p, const char* end, char* out)
{
    char* o = out;
    if (m_bPendingCR) {
        *o++ = '\r';
        *o++ = '\n';
        if (*p == '\n')
            ++p;
        m_bPendingCR = false;
        m_bLineStart = true;
        if (p == end)
            return static_cast<std::size_t>(o - out);
    }
    if (m_bLineStart && *p == '.')
        *o++ = '.';
    m_bLineStart = false;

    // Runs of bytes that need nothing go out in one copy each; CR LF text with no
    // leading dots is one run for the whole piece.
    const char* run = p;
    auto flush = [&](const char* to) {
        CopyRun(o, run, to, end);
        run = to;
    };
    CLineEndFinder finder(end);
    for (const char* q = p;;) {
        const char* e = finder.Next(q);
        if (e == end)
            break;
        const char* next = e + 1;
        if (*e == '\r' && next == end) {
            // Whether an LF follows shows in the next piece.
            flush(e);
            m_bPendingCR = true;
            return static_cast<std::size_t>(o - out);
        }
        if (*e == '\r' && *next == '\n') {
            ++next;
        } else {
            flush(e);
            *o++ = '\r';
            *o++ = '\n';
            run = next;
        }
        if (next == end) {
            m_bLineStart = true;
            break;
        }
        if (*next == '.') {
            if (run != next)
                flush(next);
            *o++ = '.';
        }
        q = next;
    }
    flush(end);
    return static_cast<std::size_t>(o - out);
}

namespace {

enum : unsigned char { QP_LITERAL, QP_ENCODED, QP_BLANK, QP_CR, QP_LF };

constexpr std::array<unsigned char, 256> QP_CLASS = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = c >= 33 && c <= 126 && c != '=' ? QP_LITERAL : QP_ENCODED;
    t[' '] = t['\t'] = QP_BLANK;
    t['\r'] = QP_CR;
    t['\n'] = QP_LF;
    return t;
}();

const char HEX[] = "0123456789ABCDEF";

// Encoded characters on a line before its soft break "=" (RFC 2045: at most 76 in all).
constexpr unsigned QP_ROOM = 75;

}  // namespace

std::size_t CBodyEncoder::EncodeQuoted(const char* p, const char* end, char* out)
{
    char* o = out;
    unsigned col = m_nColumn;
    auto softBreak = [&] {
        *o++ = '=';
        *o++ = '\r';
        *o++ = '\n';
        col = 0;
    };
    auto lineEnd = [&] {
        *o++ = '\r';
        *o++ = '\n';
        col = 0;
    };
    auto literal = [&](char c) {
        if (col >= QP_ROOM)
            softBreak();
        // The encoded line's first character: a dot is doubled as on any line.
        if (col == 0 && c == '.')
            *o++ = '.';
        *o++ = c;
        ++col;
    };
    auto encoded = [&](unsigned char c) {
        if (col + 3 > QP_ROOM)
            softBreak();
        *o++ = '=';
        *o++ = HEX[c >> 4];
        *o++ = HEX[c & 15];
        col += 3;
    };
    // A blank is encoded where a line ends after it, so no reader strips it.
    auto blank = [&](char c, char next) {
        if (next == '\r' || next == '\n')
            encoded(static_cast<unsigned char>(c));
        else
            literal(c);
    };

    if (m_bPendingCR) {
        m_bPendingCR = false;
        lineEnd();
        if (*p == '\n')
            ++p;
    } else if (m_pendingBlank) {
        blank(m_pendingBlank, *p);
        m_pendingBlank = 0;
    }
    while (p < end) {
        auto c = static_cast<unsigned char>(*p++);
        switch (QP_CLASS[c]) {
        case QP_LITERAL: {
            literal(static_cast<char>(c));
            // The rest of the run, as far as the line has room.
            const char* stop = p + std::min<std::size_t>(QP_ROOM - col, static_cast<std::size_t>(end - p));
            const char* q = p;
            while (q < stop && QP_CLASS[static_cast<unsigned char>(*q)] == QP_LITERAL)
                *o++ = *q++;
            col += static_cast<unsigned>(q - p);
            p = q;
            break;
        }
        case QP_ENCODED:
            encoded(c);
            break;
        case QP_BLANK:
            if (p == end)
                m_pendingBlank = static_cast<char>(c);
            else
                blank(static_cast<char>(c), *p);
            break;
        case QP_CR:
            if (p == end) {
                m_bPendingCR = true;
                break;
            }
            if (*p == '\n')
                ++p;
            lineEnd();
            break;
        default:
            lineEnd();
            break;
        }
    }
    m_nColumn = col;
    return static_cast<std::size_t>(o - out);
}

std::size_t CBodyEncoder::Finish(char* out)
{
    // The message data ends its last line.
    char* o = out;
    if (m_mode == QUOTED_PRINTABLE && m_pendingBlank) {
        static const char lineEnd = '\n';
        o += EncodeQuoted(&lineEnd, &lineEnd + 1, o);
        m_pendingBlank = 0;
    } else if (m_bPendingCR || (m_bAny && (m_mode == PLAIN ? !m_bLineStart : m_nColumn != 0))) {
        *o++ = '\r';
        *o++ = '\n';
    }
    m_bPendingCR = false;
    m_bLineStart = true;
    m_nColumn = 0;
    return static_cast<std::size_t>(o - out);
}

void CBodyEncoder::Append(std::string& out, const char* p, std::size_t n)
{
    std::size_t old = out.size();
    out.resize(old + MaxOutput(n));
    out.resize(old + Encode(p, n, out.data() + old));
}

void CBodyEncoder::Finish(std::string& out)
{
    std::size_t old = out.size();
    out.resize(old + MaxOutput(0));
    out.resize(old + Finish(out.data() + old));
}
