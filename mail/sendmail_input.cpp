#include "mail/sendmail_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void NoteIgnored(SendmailOptions& o, const std::string& option)
{
    if (std::find(o.ignored.begin(), o.ignored.end(), option) == o.ignored.end())
        o.ignored.push_back(option);
}

// Options that take a value, given joined ("-fme@x") or as the next argument.
bool TakesValue(char c) { return std::strchr("frFoBNb", c) != nullptr; }

}  // namespace

bool ParseSendmailArguments(const std::vector<std::string>& args, SendmailOptions& o, std::string& strError)
{
    o = SendmailOptions{};
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "--version")) {
        (args[0] == "--help" ? o.bHelp : o.bVersion) = true;
        return true;
    }
    std::vector<std::string> operands;
    bool bOptions = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!bOptions || a.size() < 2 || a[0] != '-') {
            operands.push_back(a);
            continue;
        }
        if (a == "--") {
            bOptions = false;
            continue;
        }
        if (a[1] == '-') {
            strError = "unknown option " + a;
            return false;
        }
        // Letters may be grouped, as getopt takes them ("-ti", "-tf me@x").
        for (std::size_t k = 1; k < a.size(); ++k) {
            char c = a[k];
            if (!TakesValue(c)) {
                if (c == 't')
                    o.bFromHeaders = true;
                else if (c == 'i')
                    o.bDotEnds = false;
                else if (c == 'v')
                    o.bVerbose = true;
                else {
                    strError = std::string("unknown option -") + c;
                    return false;
                }
                continue;
            }
            std::string value;
            bool bJoined = k + 1 < a.size();
            if (bJoined)
                value = a.substr(k + 1);
            else if (i + 1 < args.size())
                value = args[++i];
            else {
                strError = std::string("option -") + c + " needs a value";
                return false;
            }
            std::string given = std::string("-") + c + (bJoined ? "" : " ") + value;
            switch (c) {
            case 'f':
            case 'r': {
                // "<>" is the null sender; "Ann <a@x>" means a@x.
                std::vector<std::string> list = ParseAddressList(value);
                o.bSender = true;
                o.strSender = list.empty() ? std::string() : list[0];
                break;
            }
            case 'F':
                o.strFullName = value;
                break;
            case 'o':
                if (value == "i")
                    o.bDotEnds = false;
                else
                    NoteIgnored(o, given);
                break;
            case 'b':
                // Delivering a message is the one mode there is.
                if (value != "m") {
                    strError = "only -bm (send one message) is supported, not " + given;
                    return false;
                }
                break;
            default:  // -B, -N
                NoteIgnored(o, given);
                break;
            }
            break;
        }
    }
    for (const std::string& operand : operands)
        for (std::string& address : ParseAddressList(operand))
            o.recipients.push_back(std::move(address));
    if (o.recipients.empty() && !o.bFromHeaders) {
        strError = "no recipients given (name them, or use -t)";
        return false;
    }
    return true;
}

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
        std::string name = !bAngle || b == std::string::npos ? std::string() : phrase.substr(b, phrase.find_last_not_of(' ') - b + 1);
        if (!address.empty())
            out.push_back(CMailbox{address, name});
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

bool HeaderNameIs(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

std::string CHeaderField::Value() const
{
    std::size_t colon = strRaw.find(':');
    std::string v;
    for (std::size_t i = colon + 1; i < strRaw.size(); ++i)
        if (strRaw[i] != '\r' && strRaw[i] != '\n')
            v += strRaw[i];
    std::size_t b = v.find_first_not_of(" \t");
    return b == std::string::npos ? std::string() : v.substr(b);
}

namespace {

// "Name:" (printable ASCII but ":"), or "Name :" as obsolete senders wrote it; the
// name into name.
bool IsFieldLine(const std::string& line, std::string& name)
{
    std::size_t i = 0;
    while (i < line.size() && line[i] > ' ' && line[i] < 127 && line[i] != ':')
        ++i;
    if (i == 0)
        return false;
    std::size_t end = i;
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    if (i >= line.size() || line[i] != ':')
        return false;
    name = line.substr(0, end);
    return true;
}

}  // namespace

CMessageReader::CMessageReader(Source source, bool bDotEnds)
    : m_source(std::move(source)), m_bDotEnds(bDotEnds), m_buf(64 * 1024)
{
}

bool CMessageReader::Fill()
{
    if (m_pos < m_len)
        return true;
    if (m_bEof)
        return false;
    m_pos = m_len = 0;
    long long n = m_source(m_buf.data(), m_buf.size());
    if (n <= 0) {
        if (n < 0) {
            m_bFailed = true;
            m_nError = errno;
        }
        m_bEof = true;
        return false;
    }
    m_len = static_cast<std::size_t>(n);
    return true;
}

BOOL CMessageReader::NextLine(std::string& line)
{
    line.clear();
    if (m_bDone)
        return FALSE;
    bool bAny = false;
    while (Fill()) {
        bAny = true;
        const char* p = m_buf.data() + m_pos;
        const char* end = m_buf.data() + m_len;
        const char* q = p;
        while (q < end && *q != '\n' && *q != '\r')
            ++q;
        line.append(p, static_cast<std::size_t>(q - p));
        m_bNul = m_bNul || std::memchr(p, '\0', static_cast<std::size_t>(q - p)) != nullptr;
        m_pos += static_cast<std::size_t>(q - p);
        if (line.size() > MAX_HEADER) {
            m_bHeaderTooLong = m_bDone = true;
            return FALSE;
        }
        if (q == end)
            continue;
        ++m_pos;
        // CR LF is one line end, also when a read ends between the two.
        if (*q == '\r' && Fill() && m_buf[m_pos] == '\n')
            ++m_pos;
        break;
    }
    if (!bAny && line.empty()) {
        m_bDone = true;
        return FALSE;
    }
    if (m_bDotEnds && line == ".") {
        m_bDone = true;
        return FALSE;
    }
    return TRUE;
}

BOOL CMessageReader::ReadHeader()
{
    m_fields.clear();
    std::string line;
    bool bFirst = true;
    std::size_t nSize = 0;
    while (NextLine(line)) {
        // An mbox separator before the header is no field; sendmail drops it too.
        if (bFirst && line.compare(0, 5, "From ") == 0) {
            bFirst = false;
            continue;
        }
        bFirst = false;
        if (line.empty())
            return TRUE;
        std::string name;
        if ((nSize += line.size() + 2) > MAX_HEADER) {
            m_bHeaderTooLong = m_bDone = true;
            return FALSE;
        }
        if (IsBlank(line[0]) && !m_fields.empty()) {
            m_fields.back().strRaw += line + "\r\n";
        } else if (IsFieldLine(line, name)) {
            m_fields.push_back(CHeaderField{name, line + "\r\n"});
        } else {
            m_firstBodyLine = line;
            m_bHaveFirstBodyLine = true;
            return TRUE;
        }
    }
    return !m_bFailed && !m_bHeaderTooLong;
}

BOOL CMessageReader::ReadBody(std::string& out, std::size_t maxBytes)
{
    const std::size_t start = out.size();
    if (m_bHaveFirstBodyLine) {
        m_bHaveFirstBodyLine = false;
        out += m_firstBodyLine;
        out += "\r\n";
    }
    while (!m_bDone && out.size() - start < maxBytes) {
        if (!Fill()) {
            m_bDone = true;  // a dot held back at the very end was a lone one
            break;
        }
        const char* p = m_buf.data() + m_pos;
        const std::size_t n = std::min(m_len - m_pos, maxBytes - (out.size() - start));
        m_bNul = m_bNul || std::memchr(p, '\0', n) != nullptr;
        m_pos += n;
        if (!m_bDotEnds) {
            out.append(p, n);
            continue;
        }
        // A dot that begins a line waits for the byte after it: a line end there
        // makes it the line that ends the input.
        std::size_t from = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const char c = p[i];
            if (m_bDotHeld) {
                m_bDotHeld = false;
                if (c == '\n' || c == '\r') {
                    m_bDone = true;
                    return out.size() > start ? TRUE : FALSE;
                }
                out += '.';
            }
            if (m_bLineStart && c == '.') {
                out.append(p + from, i - from);
                from = i + 1;
                m_bDotHeld = true;
                m_bLineStart = false;
                continue;
            }
            m_bLineStart = c == '\n' || c == '\r';
        }
        out.append(p + from, n - from);
    }
    return out.size() > start ? TRUE : FALSE;
}

const CHeaderField* CMessageReader::Find(const std::string& name) const
{
    for (const CHeaderField& f : m_fields)
        if (HeaderNameIs(f.strName, name))
            return &f;
    return nullptr;
}

void CMessageReader::Remove(const std::string& name)
{
    std::erase_if(m_fields, [&](const CHeaderField& f) { return HeaderNameIs(f.strName, name); });
}

void CMessageReader::Add(const std::string& name, const std::string& value)
{
    m_fields.push_back(CHeaderField{name, name + ": " + value + "\r\n"});
}

std::string CMessageReader::HeaderText() const
{
    std::string text;
    for (const CHeaderField& f : m_fields)
        text += f.strRaw;
    return text + "\r\n";
}
