/*
 * Turns the raw bytes of a key or value into UTF-16 text and typed values, and typed values into
 * UTF-8 strings. ParseValue first runs UnescapeValue, which strips quotes, resolves escapes and
 * splits at commas; its answer picks ListOf or ValueOf, which interpret a leading "@", so markers
 * are looked at only after unescaping. AppendUnescapedKey is a separate path with its own percent
 * escapes. StringOf and NumberTextOf go by the kind of the result and rely on String and Bytes
 * values holding an item.
 */
#include "platform/core/profile_value.h"

#include <utility>

namespace platform::profile {
namespace {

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
    // The prefix uses up places of the fixed width: the four characters "0x41" give 0x41, while
    // "0x" alone leaves no digit and fails below.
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
    // AppendUnescapedKey passes at most four digits, so the value fits 16 bits.
    value = static_cast<char16_t>(v);
    return true;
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
    // One decoder serves the whole value, so a character whose bytes are parted by a quote can
    // still be joined when the next run is fed.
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
    // Text before chopLimit survives the chopping. In "a\t  " the limit moves to 2 after the
    // escape, so the tab stays and the two blanks go. It must be set again whenever text is
    // cleared.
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
                // "\x" without a hex digit writes nothing, and the character after it is then read
                // normally.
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
                    // "\101" runs through 1, 8 and 65, which is "A"; "\x12345" keeps only 0x2345.
                    v = static_cast<char16_t>((v << (hex ? 4 : 3)) + d);
                }
                text += v;
                // Digits that run to the end count as a cut-off escape, even though their
                // character was written.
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
            // An unknown escape such as "\q" gets here having written nothing, so both its
            // characters are dropped.
            chopLimit = text.size();
            continue;
        }
        if (ch == '"') {
            ++i;
            // This stays set until the next comma, so a quote anywhere in an item turns off the
            // chopping for all of it.
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                // Blanks after a closing quote are skipped even when more text follows: "a" b,
                // with only the a quoted, gives "ab".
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
        // The current character is taken without a test, which is how a comma inside quotes
        // becomes text and why the loop moves on each time.
        std::size_t j = i + 1;
        while (j < n && str[j] != '\\' && str[j] != '"' && str[j] != ',')
            ++j;
        utf8.Feed(str.substr(i, j - i), text);
        i = j;
    }
    if (!cutShort && !quoted)
        chopBlanks(chopLimit);
    // The text after the last comma is an item even when empty: "a," gives "a" and "".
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
            // The prefix ends in "(" and s in ")", so s is longer than skip and the length cannot
            // wrap. "@ByteArray(abc)" has 15 units, and 15 - 11 - 1 leaves 3.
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
        // A doubled "@" stands for text that starts with one. Other text with a single "@" that
        // matched nothing above is kept whole.
        if (StartsWith(s, u"@@"))
            return {FileValue::String, {s.substr(1)}};
    }
    return {FileValue::String, {s}};
}

FileValue ListOf(std::vector<Text> items)
{
    for (Text& item : items) {
        if (StartsWith(item, u"@")) {
            // A single "@" in one item makes the entire list Opaque, and items already unescaped
            // are given up with it.
            if (item.size() < 2 || item[1] != '@')
                return {FileValue::Opaque, {}};
            item.erase(0, 1);
        }
    }
    return {FileValue::List, std::move(items)};
}

}  // namespace

// A key or group as the file spells it: "\" for "/", "%XX" and "%UXXXX" escapes.
void AppendUnescapedKey(std::string_view raw, Text& result)
{
    // Decoding comes before unescaping, so an escape yields a UTF-16 unit and not a UTF-8 byte:
    // "%E9" is U+00E9. The result is appended to, which lets a caller pass in a group prefix.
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
            // Only the "%" is used up, so "%zz" comes out unchanged, and in "%%41" the second "%"
            // still starts an escape and gives "%A".
            result += u'%';
            ++i;
            continue;
        }
        result += value;
        i = first + digits;
    }
}

FileValue ParseValue(std::string_view raw)
{
    Text string;
    std::vector<Text> items;
    return UnescapeValue(raw, string, items) ? ListOf(std::move(items)) : ValueOf(string);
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
        // The units C3 A9 become two bytes, which are then read as the single character U+00E9.
        for (char16_t c : value.items.front())
            bytes += c <= 0xFF ? static_cast<char>(c) : '?';
        return ToUtf8(FromUtf8(bytes));
    }
    default:
        // Invalid and Opaque values give an empty string.
        return {};
    }
}

std::string NumberTextOf(const FileValue& value)
{
    // Joining would make "1, 5" of the value "1,5"; a list of several items gives an empty string
    // instead.
    if (value.kind == FileValue::List)
        return value.items.size() == 1 ? ToUtf8(value.items.front()) : std::string();
    return StringOf(value);
}

}  // namespace platform::profile
