/*
 * Splits input from a source into header fields and a body delivered in pieces. ReadHeader comes
 * first and takes lines through NextLine; ReadBody carries on at the same place in the shared
 * buffer, which Fill refills only when it is used up. m_bDone ends both, and with m_bDotEnds a
 * line holding one dot sets it in either part. In between, Find, Remove and Add work on the fields
 * that HeaderText joins again.
 */
#include "mail/sendmail_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Folds ASCII letters only, whatever the locale; other bytes must match exactly.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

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
    // Unfolds by dropping line ends but keeping the blank that began the continuation: "To: a,",
    // CR LF, " b" gives "a, b".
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
    // Only blanks may stand between name and colon: "Subject : x" gives "Subject", while "see
    // this: x" is no field.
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
    // Callers see a failed read as the end of input; m_bFailed is what tells the two apart. errno
    // is saved at once, before another call can change it.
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
        // Checked after each buffer's share, so that a line without end cannot grow in memory
        // without limit.
        if (line.size() > MAX_HEADER) {
            m_bHeaderTooLong = m_bDone = true;
            return FALSE;
        }
        if (q == end)
            continue;
        // The line end is consumed first because Fill reads only once the buffer is used up. The
        // test of *q must stay ahead of Fill, which may overwrite the byte q points to.
        ++m_pos;
        // CR LF is one line end, also when a read ends between the two.
        if (*q == '\r' && Fill() && m_buf[m_pos] == '\n')
            ++m_pos;
        break;
    }
    // An empty line has set bAny and is returned as a line; so is a last line without a line end.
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
        // NextLine limits a single line, this the sum of them; the 2 is the CR LF stored with
        // each, so a line of 10 characters counts 12.
        if ((nSize += line.size() + 2) > MAX_HEADER) {
            m_bHeaderTooLong = m_bDone = true;
            return FALSE;
        }
        // A line that starts with a blank continues the field above. With no field yet,
        // IsFieldLine refuses it too and it starts the body.
        if (IsBlank(line[0]) && !m_fields.empty()) {
            m_fields.back().strRaw += line + "\r\n";
        } else if (IsFieldLine(line, name)) {
            m_fields.push_back(CHeaderField{name, line + "\r\n"});
        } else {
            // This line has already left the buffer, so it is kept for ReadBody to put out first.
            m_firstBodyLine = line;
            m_bHaveFirstBodyLine = true;
            return TRUE;
        }
    }
    // Input that ends inside the header is accepted as a message without a body.
    return !m_bFailed && !m_bHeaderTooLong;
}

BOOL CMessageReader::ReadBody(std::string& out, std::size_t maxBytes)
{
    // out may already hold text, so the limit counts from here. It can be passed: the first body
    // line goes out whole, and a held dot adds a byte.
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
            // The flag outlives the call, as the dot may be the last byte of one read and its line
            // end the first of the next. After a line end, ".b" comes out as ".b" and ".." as
            // "..", while "." and a line end stop the input, neither being put out.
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
                // The dot is left out of the copied run; it is added above once the next byte
                // shows that it is text.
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

// Gives the first field of that name. The pointer goes into m_fields, so do not use it after
// ReadHeader, Add or Remove.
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
    // The last CR LF makes the empty line that separates header from body.
    return text + "\r\n";
}
