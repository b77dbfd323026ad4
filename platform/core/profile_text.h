// Text of the profile as QSettings holds it: UTF-16, made from the file's UTF-8 and
// given back as UTF-8 by the rules of QString::fromUtf8 and toUtf8, so that escapes,
// surrogates, invalid bytes and the order of names come out as they do there.
#pragma once

#include <string>
#include <string_view>

namespace platform::profile {

using Text = std::u16string;

// Invalid bytes become U+FFFD one by one; a lone surrogate becomes "?".
Text FromUtf8(std::string_view utf8);
std::string ToUtf8(const Text& text);

// A UTF-8 decoder fed piece by piece (QStringDecoder): a sequence cut at a piece's
// end waits for the next piece, and when that piece does not complete it, one byte
// of it goes with the replacement. Whole (pieces false), it is QString::fromUtf8.
// A leading byte order mark goes.
class Utf8Decoder {
public:
    explicit Utf8Decoder(bool pieces) : m_pieces(pieces) {}
    void Feed(std::string_view in, Text& out);

private:
    void Emit(Text& out, char32_t cp);

    bool m_pieces;
    bool m_first = true;
    std::string m_pending;
};

}  // namespace platform::profile
