#include "mail/body_scanner.h"

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t MAX_LINE = 998;  // RFC 5322 section 2.1.1, without the CR LF

constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ull;

std::uint64_t Load8(const unsigned char* p)
{
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

}  // namespace

void CBodyScanner::Feed(const char* p, std::size_t n)
{
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    const auto* const end = s + n;
    const unsigned char* q = s;
    bool bEightBit = false, bNul = false;
    std::size_t line = m_nLine;  // characters since the last line end (LF, CR LF, bare CR)
#if defined(__SSE2__)
    // Sixteen bytes a step, whatever the lines' lengths: their high bits, their NULs,
    // and the distances between line ends.
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), nul = _mm_setzero_si128();
    for (; end - q >= 16; q += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        bEightBit = bEightBit || _mm_movemask_epi8(v) != 0;
        bNul = bNul || _mm_movemask_epi8(_mm_cmpeq_epi8(v, nul)) != 0;
        auto ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
        if (!ends) {
            line += 16;
        } else {
            if (line + static_cast<unsigned>(__builtin_ctz(ends)) > MAX_LINE)
                m_bLongLine = true;
            line = static_cast<std::size_t>(__builtin_clz(ends)) - 16;  // bytes after the block's last line end
        }
        if (line > MAX_LINE)
            m_bLongLine = true;
    }
#endif
    for (; q < end; ++q) {
        unsigned char c = *q;
        bEightBit = bEightBit || c >= 0x80;
        bNul = bNul || c == 0;
        if (c == '\r' || c == '\n') {
            line = 0;
        } else if (++line > MAX_LINE) {
            m_bLongLine = true;
        }
    }
    m_nLine = line;
    m_bNul = m_bNul || bNul;
    m_bEightBit = m_bEightBit || bEightBit;
    // A character may continue from the last piece, with ASCII only after it.
    if (m_bUtf8 && (bEightBit || m_nNeed > 0))
        FeedEightBit(s, end);
}

void CBodyScanner::FeedEightBit(const unsigned char* p, const unsigned char* end)
{
    while (p < end) {
        if (m_nNeed == 0) {
            while (end - p >= 8 && (Load8(p) & HIGH_BITS) == 0)
                p += 8;
            if (p == end)
                break;
        }
        unsigned char c = *p++;
        if (m_nNeed > 0) {
            if (c < m_lo || c > m_hi) {
                m_bUtf8 = false;
                return;
            }
            m_lo = 0x80;
            m_hi = 0xBF;
            --m_nNeed;
        } else if (c >= 0x80) {
            // RFC 3629: the lead byte fixes the length and the first continuation's range.
            if (c < 0xC2 || c > 0xF4) {
                m_bUtf8 = false;
                return;
            }
            m_nNeed = c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
            if (c == 0xE0)
                m_lo = 0xA0;
            else if (c == 0xED)
                m_hi = 0x9F;
            else if (c == 0xF0)
                m_lo = 0x90;
            else if (c == 0xF4)
                m_hi = 0x8F;
        }
    }
}

void CBodyScanner::Join(const CBodyScanner& next)
{
    m_bEightBit = m_bEightBit || next.m_bEightBit;
    m_bLongLine = m_bLongLine || next.m_bLongLine;
    m_bNul = m_bNul || next.m_bNul;
    // A character these cut short ended at their line end, which made them not UTF-8.
    m_bUtf8 = m_bUtf8 && next.m_bUtf8;
    m_nLine = next.m_nLine;
    m_nNeed = next.m_nNeed;
    m_lo = next.m_lo;
    m_hi = next.m_hi;
}

void CBodyScanner::Finish()
{
    if (m_nNeed > 0)
        m_bUtf8 = false;
}
