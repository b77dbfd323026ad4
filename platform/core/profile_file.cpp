#include "platform/core/profile_file.h"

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
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

bool StartsWithBom(std::string_view s) { return s.substr(0, 3) == "\xEF\xBB\xBF"; }

// QString::fromUtf8 (whole) or a QStringDecoder fed piece by piece: a sequence cut
// at a piece's end waits for the next piece, and when that piece does not complete
// it, one byte of it goes with the replacement. A leading byte order mark goes.
class Utf8Decoder {
public:
    explicit Utf8Decoder(bool pieces) : m_pieces(pieces) {}

    void Feed(std::string_view in, Text& out)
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
                src += n + 1 - have;
                break;
            case Decoded::Error:
                Emit(out, kReplacement);
                ++src;
                break;
            case Decoded::Truncated:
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

private:
    // The first character, when it is a byte order mark, is dropped.
    void Emit(Text& out, char32_t cp)
    {
        if (std::exchange(m_first, false) && cp == 0xFEFF)
            return;
        Append(out, cp);
    }

    bool m_pieces;
    bool m_first = true;
    std::string m_pending;
};

bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trimmed(std::string_view s)
{
    while (!s.empty() && IsAsciiSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsAsciiSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

bool IEquals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

int HexDigit(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The digits of a "%XX" or "%UXXXX" escape, read as QString::toUShort(16) reads
// them: up to a NUL, spaces, an optional "+" and "0x", hex digits, spaces.
bool EscapeValue(const Text& digits, char16_t& value)
{
    std::size_t i = 0, n = std::min(digits.size(), digits.find(u'\0'));
    auto space = [](char16_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < n && space(digits[i]))
        ++i;
    if (i < n && digits[i] == '+')
        ++i;
    if (i + 1 < n && digits[i] == '0' && (digits[i + 1] == 'x' || digits[i + 1] == 'X'))
        i += 2;
    unsigned v = 0;
    std::size_t first = i;
    for (; i < n && HexDigit(digits[i]) >= 0; ++i)
        v = v * 16 + static_cast<unsigned>(HexDigit(digits[i]));
    if (i == first)
        return false;
    while (i < n && space(digits[i]))
        ++i;
    if (i != n)
        return false;
    value = static_cast<char16_t>(v);
    return true;
}

// A key or group as the file spells it: "\" for "/", "%XX" and "%UXXXX" escapes.
void AppendUnescapedKey(std::string_view raw, Text& result)
{
    const Text decoded = FromUtf8(raw);
    const std::size_t size = decoded.size();
    std::size_t i = 0;
    while (i < size) {
        char16_t ch = decoded[i];
        if (ch == '\\') {
            result += u'/';
            ++i;
            continue;
        }
        if (ch != '%' || i == size - 1) {
            result += ch;
            ++i;
            continue;
        }
        std::size_t digits = 2, first = i + 1;
        if (decoded[i + 1] == 'U') {
            ++first;
            digits = 4;
        }
        char16_t value;
        if (first + digits > size || !EscapeValue(decoded.substr(first, digits), value)) {
            result += u'%';
            ++i;
            continue;
        }
        result += value;
        i = first + digits;
    }
}

// A value: quotes, C escapes, and unquoted commas that make a list. Returns TRUE
// for a list (in items), else the string is in text.
bool UnescapeValue(std::string_view str, Text& text, std::vector<Text>& items)
{
    static const char escapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'},
                                      {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    bool isList = false, inQuotes = false, quoted = false;
    bool cutShort = false;  // the value ended inside an escape: nothing is chopped
    std::size_t i = 0, n = str.size();
    Utf8Decoder utf8(true);
    // Trailing blanks of an unquoted value go, but not those an escape wrote.
    auto chopBlanks = [&](std::size_t limit) {
        while (text.size() > limit && (text.back() == ' ' || text.back() == '\t'))
            text.pop_back();
    };
    auto skipBlanks = [&] {
        while (i < n && (str[i] == ' ' || str[i] == '\t'))
            ++i;
    };
    skipBlanks();
    std::size_t chopLimit = text.size();
    while (i < n) {
        char ch = str[i];
        if (ch == '\\') {
            if (++i >= n) {
                cutShort = true;
                break;
            }
            ch = str[i++];
            bool simple = false;
            for (const auto& e : escapes)
                if (ch == e[0]) {
                    text += static_cast<char16_t>(e[1]);
                    simple = true;
                    break;
                }
            if (!simple && (ch == 'x' || (ch >= '0' && ch <= '7'))) {
                // "\x" takes every hex digit after it, "\0".."\7" every octal one; the
                // value wraps at 16 bits.
                const bool hex = ch == 'x';
                char16_t v = hex ? 0 : static_cast<char16_t>(ch - '0');
                if (hex && (i >= n || HexDigit(str[i]) < 0)) {
                    if (i >= n) {
                        cutShort = true;
                        break;
                    }
                    chopLimit = text.size();
                    continue;
                }
                for (; i < n; ++i) {
                    int d = hex ? HexDigit(str[i]) : (str[i] >= '0' && str[i] <= '7' ? str[i] - '0' : -1);
                    if (d < 0)
                        break;
                    v = static_cast<char16_t>((v << (hex ? 4 : 3)) + d);
                }
                text += v;
                if (i >= n) {
                    cutShort = true;
                    break;
                }
                simple = true;
            } else if (!simple && (ch == '\n' || ch == '\r')) {
                // A continued line.
                if (i < n && (str[i] == '\n' || str[i] == '\r') && str[i] != ch)
                    ++i;
            }
            chopLimit = text.size();
            continue;
        }
        if (ch == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipBlanks();
                chopLimit = text.size();
            }
            continue;
        }
        if (ch == ',' && !inQuotes) {
            if (!quoted)
                chopBlanks(chopLimit);
            if (!isList) {
                isList = true;
                items.clear();
            }
            items.push_back(text);
            text.clear();
            quoted = false;
            ++i;
            skipBlanks();
            chopLimit = text.size();
            continue;
        }
        std::size_t j = i + 1;
        while (j < n && str[j] != '\\' && str[j] != '"' && str[j] != ',')
            ++j;
        utf8.Feed(str.substr(i, j - i), text);
        i = j;
    }
    if (!cutShort && !quoted)
        chopBlanks(chopLimit);
    if (isList)
        items.push_back(text);
    return isList;
}

bool StartsWith(const Text& s, std::u16string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

bool EndsWith(const Text& s, char16_t c) { return !s.empty() && s.back() == c; }

FileValue ValueOf(const Text& s)
{
    FileValue v;
    if (StartsWith(s, u"@")) {
        if (EndsWith(s, u')')) {
            auto inner = [&](std::size_t skip) { return s.substr(skip, s.size() - skip - 1); };
            if (StartsWith(s, u"@ByteArray("))
                return {FileValue::Bytes, {inner(11)}};
            if (StartsWith(s, u"@String("))
                return {FileValue::String, {inner(8)}};
            // Qt's own binary forms: no hand or program of ours writes them.
            if (StartsWith(s, u"@Variant(") || StartsWith(s, u"@DateTime("))
                return {FileValue::Invalid, {}};
            if (StartsWith(s, u"@Rect(") || StartsWith(s, u"@Size(") || StartsWith(s, u"@Point("))
                return {FileValue::Opaque, {}};
            if (s == u"@Invalid()")
                return {FileValue::Invalid, {}};
        }
        if (StartsWith(s, u"@@"))
            return {FileValue::String, {s.substr(1)}};
    }
    return {FileValue::String, {s}};
}

FileValue ListOf(std::vector<Text> items)
{
    for (Text& item : items) {
        if (StartsWith(item, u"@")) {
            if (item.size() < 2 || item[1] != '@')
                return {FileValue::Opaque, {}};
            item.erase(0, 1);
        }
    }
    return {FileValue::List, std::move(items)};
}

// One logical line of the file from pos: its start, length and first "=" outside
// quotes. A ";" opens a comment at a line's start and ends a value elsewhere
// (outside quotes); quotes and a "\" carry a line over its end.
struct Line {
    std::size_t start = 0, length = 0, equals = std::string_view::npos;
};

bool IsLineSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool NextLine(std::string_view data, std::size_t& pos, Line& line)
{
    const std::size_t n = data.size();
    bool inQuotes = false;
    line.equals = std::string_view::npos;
    std::size_t start = pos;
    while (start < n && IsLineSpace(data[start]))
        ++start;
    std::size_t i = start;
    while (i < n) {
        char ch = data[i++];
        switch (ch) {
        case '=':
            if (!inQuotes && line.equals == std::string_view::npos)
                line.equals = i - 1;
            break;
        case '\n':
        case '\r':
            if (i == start + 1) {
                ++start;
            } else if (!inQuotes) {
                --i;
                goto done;
            }
            break;
        case '\\':
            if (i < n) {
                char c = data[i++];
                if (i < n && ((c == '\n' && data[i] == '\r') || (c == '\r' && data[i] == '\n')))
                    ++i;
            }
            break;
        case '"':
            inQuotes = !inQuotes;
            break;
        case ';':
            if (i == start + 1) {
                while (i < n && data[i] != '\n' && data[i] != '\r')
                    ++i;
                while (i < n && IsLineSpace(data[i]))
                    ++i;
                start = i;
            } else if (!inQuotes) {
                --i;
                goto done;
            }
            break;
        default:
            break;
        }
    }
done:
    pos = i;
    line.start = start;
    line.length = i - start;
    return line.length > 0;
}

void ParseSection(const Text& section, std::string_view data, FileKeys& keys)
{
    std::size_t pos = 0;
    Line line;
    while (NextLine(data, pos, line)) {
        if (line.equals == std::string_view::npos)
            continue;
        std::string_view text = data.substr(line.start, line.length);
        std::size_t eq = line.equals - line.start;
        Text key = section;
        AppendUnescapedKey(Trimmed(text.substr(0, eq)), key);
        Text string;
        std::vector<Text> items;
        keys[key] = UnescapeValue(text.substr(eq + 1), string, items) ? ListOf(std::move(items)) : ValueOf(string);
    }
}

}  // namespace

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

Text NormalizedKey(const Text& key)
{
    Text out;
    for (char16_t c : key) {
        if (c == '/' && (out.empty() || out.back() == '/'))
            continue;
        out += c;
    }
    if (!out.empty() && out.back() == '/')
        out.pop_back();
    return out;
}

FileKeys ParseIni(std::string_view data)
{
    // A section named twice is one section: its parts are read in turn.
    std::map<Text, std::string> sections;
    Text current;
    // A byte order mark is passed over when looking for sections, yet the keys
    // before the first section are read with it (so it starts the first key's name).
    std::size_t currentStart = 0, pos = StartsWithBom(data) ? 3 : 0;
    auto flush = [&](std::size_t end) {
        std::string& part = sections[current];
        if (!part.empty())
            part += '\n';
        part.append(data.substr(currentStart, end - currentStart));
    };
    Line line;
    while (NextLine(data, pos, line)) {
        std::string_view text = data.substr(line.start, line.length);
        if (text.front() != '[')
            continue;
        flush(line.start);
        std::size_t close = text.find(']');
        std::string_view name = Trimmed(text.substr(1, (close == std::string_view::npos ? text.size() : close) - 1));
        current.clear();
        // "[General]" holds the keys outside any group; a group named General is "[%General]".
        if (!IEquals(name, "general")) {
            if (IEquals(name, "%general")) {
                for (char c : name.substr(1))
                    current += static_cast<char16_t>(static_cast<unsigned char>(c));
            } else {
                AppendUnescapedKey(name, current);
            }
            current += u'/';
        }
        currentStart = pos;
    }
    flush(line.start);
    FileKeys keys;
    for (const auto& [name, part] : sections)
        ParseSection(name, part, keys);
    return keys;
}

std::string StringOf(const FileValue& value)
{
    switch (value.kind) {
    case FileValue::String:
        return ToUtf8(value.items.front());
    case FileValue::List: {
        Text joined;
        for (std::size_t i = 0; i < value.items.size(); ++i)
            joined += (i ? u", " : u"") + value.items[i];
        return ToUtf8(joined);
    }
    case FileValue::Bytes: {
        // The text's Latin-1 bytes (others become "?"), read back as UTF-8.
        std::string bytes;
        for (char16_t c : value.items.front())
            bytes += c <= 0xFF ? static_cast<char>(c) : '?';
        return ToUtf8(FromUtf8(bytes));
    }
    default:
        return {};
    }
}

std::string NumberTextOf(const FileValue& value)
{
    if (value.kind == FileValue::List)
        return value.items.size() == 1 ? ToUtf8(value.items.front()) : std::string();
    return StringOf(value);
}

}  // namespace platform::profile
