#include "platform/core/profile_file.h"

#include "platform/core/profile_value.h"

namespace platform::profile {
namespace {

bool StartsWithBom(std::string_view s) { return s.substr(0, 3) == "\xEF\xBB\xBF"; }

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
        keys[key] = ParseValue(text.substr(eq + 1));
    }
}

}  // namespace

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

}  // namespace platform::profile
