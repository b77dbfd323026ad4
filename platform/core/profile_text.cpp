/*
 * Converts between the profile's UTF-8 bytes and the UTF-16 units its parser works on. Decoding
 * goes one sequence at a time: DecodeOne judges a lead byte and its followers, Feed moves on by
 * what was used, and Emit hands the result to Append, which splits it into surrogates where
 * needed. Between calls a decoder carries a cut-off sequence in m_pending and the start-of-text
 * flag in m_first, so the pieces of one text must go through one decoder in order. ToUtf8 keeps no
 * state.
 */
#include "platform/core/profile_text.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace platform::profile {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

enum class Decoded { Ok, Error, Truncated };

// One UTF-8 sequence from its lead byte and the bytes after it; n is set to the
// bytes used after the lead.
Decoded DecodeOne(unsigned char lead, const unsigned char* next, std::size_t available, char32_t& cp, std::size_t& n)
{
    std::size_t need;
    char32_t min;
    if (lead < 0x80) {
        cp = lead;
        n = 0;
        return Decoded::Ok;
    }
    // 0x80 to 0xBF are continuation bytes without a lead; 0xC0 and 0xC1 could only start overlong
    // ASCII.
    if (lead <= 0xC1)
        return Decoded::Error;
    if (lead < 0xE0) {
        need = 1, min = 0x80, cp = lead & 0x1F;
    } else if (lead < 0xF0) {
        need = 2, min = 0x800, cp = lead & 0x0F;
    } else if (lead < 0xF5) {
        need = 3, min = 0x10000, cp = lead & 0x07;
    } else {
        return Decoded::Error;
    }
    // Truncated is returned only while the bytes present could still belong to the sequence: E2 82
    // may wait, but E2 41 is an error at once.
    if (available < need) {
        for (std::size_t i = 0; i < available; ++i)
            if (!IsContinuation(next[i]))
                return Decoded::Error;
        return Decoded::Truncated;
    }
    for (std::size_t i = 0; i < need; ++i) {
        if (!IsContinuation(next[i]))
            return Decoded::Error;
        cp = (cp << 6) | (next[i] & 0x3F);
    }
    // min turns away overlong forms: E0 80 80 yields 0, below 0x800.
    if (cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        return Decoded::Error;
    n = need;
    return Decoded::Ok;
}

void Append(Text& out, char32_t cp)
{
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        // U+1F600 leaves 0xF600 here, which gives D83D and DE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

}  // namespace

// The first character, when it is a byte order mark, is dropped.
void Utf8Decoder::Emit(Text& out, char32_t cp)
{
    // The flag is cleared whatever the character is, so a later U+FEFF is kept.
    if (std::exchange(m_first, false) && cp == 0xFEFF)
        return;
    Append(out, cp);
}

void Utf8Decoder::Feed(std::string_view in, Text& out)
{
    auto src = reinterpret_cast<const unsigned char*>(in.data());
    const unsigned char* end = src + in.size();
    if (!m_pending.empty() && src < end) {
        unsigned char buf[4];
        std::size_t have = m_pending.size();
        std::size_t take = std::min<std::size_t>(4 - have, static_cast<std::size_t>(end - src));
        std::copy(m_pending.begin(), m_pending.end(), buf);
        std::copy(src, src + take, buf + have);
        char32_t cp;
        std::size_t n;
        switch (DecodeOne(buf[0], buf + 1, have - 1 + take, cp, n)) {
        case Decoded::Ok:
            Emit(out, cp);
            // n + 1 is the whole sequence, of which have bytes came from earlier pieces. With E2
            // 82 pending and AC arriving, n is 2 and src moves by 1.
            src += n + 1 - have;
            break;
        case Decoded::Error:
            Emit(out, kReplacement);
            ++src;
            break;
        case Decoded::Truncated:
            // Four bytes settle any sequence, so only a piece too short to finish it gets here:
            // take covers all of that piece, and m_pending stays under four bytes.
            m_pending.append(reinterpret_cast<const char*>(src), take);
            return;
        }
        m_pending.clear();
    }
    while (src < end) {
        unsigned char lead = *src++;
        char32_t cp;
        std::size_t n;
        switch (DecodeOne(lead, src, static_cast<std::size_t>(end - src), cp, n)) {
        case Decoded::Ok:
            Emit(out, cp);
            src += n;
            break;
        case Decoded::Error:
            // Only the lead is used up; the bytes after it are tried again as leads.
            Emit(out, kReplacement);
            break;
        case Decoded::Truncated:
            if (m_pieces) {
                m_pending.assign(reinterpret_cast<const char*>(src - 1), static_cast<std::size_t>(end - src + 1));
            } else {
                for (const unsigned char* p = src - 1; p < end; ++p)
                    Emit(out, kReplacement);
            }
            return;
        }
    }
}

Text FromUtf8(std::string_view utf8)
{
    Text out;
    Utf8Decoder(false).Feed(utf8, out);
    return out;
}

std::string ToUtf8(const Text& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate at the very end fails the bound check and falls to the next branch as a
        // lone one.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            out += '?';
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // U+20AC becomes E2 82 AC.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace platform::profile
