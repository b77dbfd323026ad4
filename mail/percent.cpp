/*
 * Undoes percent escapes in one left-to-right pass, copying whatever is not a whole escape.
 */
#include "mail/percent.h"

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string PercentDecode(const std::string& s, bool bPlusIsBlank)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                // With the loop's own ++i this passes all three characters.
                i += 2;
                continue;
            }
        }
        // A "+" decoded from "%2B" never gets here, so it stays a plus.
        out += bPlusIsBlank && s[i] == '+' ? ' ' : s[i];
    }
    return out;
}
