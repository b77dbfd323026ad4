#include "mail/address_list.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<CMailbox> ParseMailboxes(const std::string& value, bool* pbGroup)
{
    std::vector<CMailbox> out;
    std::string bare;    // the text outside quotes, comments and brackets, blanks dropped
    std::string phrase;  // the same with its blanks, and quoted strings unquoted: a display name
    std::string angle;   // what stood between "<" and ">"
    bool bAngle = false;
    if (pbGroup)
        *pbGroup = false;
    auto flush = [&] {
        std::string address = bAngle ? angle : bare;
        // An obsolete source route ("<@relay:user@x>") goes; the mailbox stays.
        if (bAngle && !address.empty() && address[0] == '@') {
            // The route ends at its first colon outside quotes.
            std::size_t colon = 0;
            for (bool quoted = false; colon < address.size() && (quoted || address[colon] != ':'); ++colon) {
                if (quoted && address[colon] == '\\')
                    ++colon;
                else if (address[colon] == '"')
                    quoted = !quoted;
            }
            address = colon >= address.size() ? std::string() : address.substr(colon + 1);
        }
        std::size_t b = phrase.find_first_not_of(' ');
        std::string words = b == std::string::npos ? std::string() : phrase.substr(b, phrase.find_last_not_of(' ') - b + 1);
        // Only a quoted local part may hold a blank.
        bool bWords = !bAngle && bare.find('"') == std::string::npos && words.find(' ') != std::string::npos;
        if (!address.empty())
            out.push_back(CMailbox{address, bAngle ? words : bWords ? words : std::string(), bWords});
        bare.clear();
        phrase.clear();
        angle.clear();
        bAngle = false;
    };
    const std::size_t n = value.size();
    for (std::size_t i = 0; i < n; ++i) {
        char c = value[i];
        if (bAngle && c != ',' && c != ';') {
            continue;  // nothing after the brackets but the next member
        } else if (c == '"') {
            // A quoted string: a local part's stays quoted in the address, a display
            // name's is the name's text.
            std::string quoted = "\"";
            for (++i; i < n && value[i] != '"'; ++i) {
                if (value[i] == '\\' && i + 1 < n) {
                    quoted += value[i++];
                    phrase += value[i];
                } else if (value[i] != '\r' && value[i] != '\n') {
                    phrase += value[i];
                }
                quoted += value[i];
            }
            bare += quoted + "\"";
        } else if (c == '(') {
            int depth = 1;
            for (++i; i < n && depth > 0; ++i) {
                if (value[i] == '\\')
                    ++i;
                else if (value[i] == '(')
                    ++depth;
                else if (value[i] == ')')
                    --depth;
            }
            --i;
            phrase += ' ';
        } else if (c == '<') {
            bAngle = true;
            for (++i; i < n && value[i] != '>'; ++i) {
                // A bracket never closed ends with its member.
                if (value[i] == ',' || value[i] == ';') {
                    --i;
                    break;
                }
                if (value[i] == '<') {
                    angle.clear();  // the last bracket opened holds the address
                } else if (value[i] == '"') {
                    // A backslash quotes the next character, a quote too.
                    std::size_t close = i + 1;
                    while (close < n && value[close] != '"')
                        close += value[close] == '\\' ? 2 : 1;
                    if (close >= n) {
                        // A quote never closed: the rest is no address.
                        angle.clear();
                        i = n - 1;
                        break;
                    }
                    angle.append(value, i, close - i + 1);
                    i = close;
                } else if (!IsBlank(value[i]) && value[i] != '\r' && value[i] != '\n') {
                    angle += value[i];
                }
            }
        } else if (c == ',' || c == ';') {
            flush();
        } else if (c == '>') {
            // A stray closing bracket belongs to no address.
        } else if (c == ':') {
            bare.clear();  // a group's name
            phrase.clear();
            if (pbGroup)
                *pbGroup = true;
        } else if (IsBlank(c) || c == '\r' || c == '\n') {
            if (!phrase.empty() && phrase.back() != ' ')
                phrase += ' ';
        } else {
            bare += c;
            phrase += c;
        }
    }
    flush();
    return out;
}

std::vector<std::string> ParseAddressList(const std::string& value)
{
    std::vector<std::string> out;
    for (CMailbox& m : ParseMailboxes(value))
        out.push_back(std::move(m.strAddress));
    return out;
}
