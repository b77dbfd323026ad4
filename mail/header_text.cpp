#include "mail/header_text.h"

#include <cstring>
#include <random>
#include <utility>

#include "mail/body_scanner.h"
#include "platform/host.h"

namespace {

constexpr std::size_t FOLD_AT = 78;    // RFC 5322 section 2.1.1's line length that readers show
constexpr std::size_t MAX_LINE = 998;  // the length no line may pass
constexpr std::size_t MAX_WORD = 75;   // RFC 2047 section 2
// Room for a word of any one character: a 4-byte one in UTF-8 "Q" is 12 + 12.
constexpr std::size_t MIN_WORD = 24;

bool IsAtext(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c && std::strchr("!#$%&'*+-/=?^_`{|}~", c));
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsPrintableAscii(const std::string& s)
{
    for (unsigned char c : s)
        if ((c < 0x20 && c != '\t') || c >= 0x7F)
            return false;
    return true;
}

bool IsHighAscii(const std::string& s)
{
    for (unsigned char c : s)
        if (c >= 0x80)
            return true;
    return false;
}

// Text a reader would take for an RFC 2047 word and decode, which would change it.
bool LooksEncoded(const std::string& s)
{
    std::size_t open = s.find("=?");
    return open != std::string::npos && s.find("?=", open + 2) != std::string::npos;
}

// Atoms separated by blanks: the phrase RFC 5322 reads without quotes.
bool IsAtoms(const std::string& s)
{
    for (unsigned char c : s)
        if (!IsAtext(c) && !IsBlank(static_cast<char>(c)))
            return false;
    return true;
}

bool IsDotAtom(const std::string& s)
{
    if (s.empty() || s.front() == '.' || s.back() == '.' || s.find("..") != std::string::npos)
        return false;
    for (unsigned char c : s)
        if (c != '.' && !IsAtext(c))
            return false;
    return true;
}

// "[" dtext "]": the address literal a return address may have as its domain.
bool IsDomainLiteral(const std::string& s)
{
    if (s.size() < 3 || s.front() != '[' || s.back() != ']')
        return false;
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 33 || c > 126 || c == '[' || c == ']' || c == '\\')
            return false;
    }
    return true;
}

// A header field built a piece at a time, folded only before the pieces that allow it.
class CFoldedField {
public:
    explicit CFoldedField(std::string name) : m_text(std::move(name)) {}

    // Unbroken text, no blank before it.
    void Append(const std::string& text) { m_text += text; }
    // A blank and the word, or a fold where the line would pass 78 characters.
    void AppendWord(const std::string& word)
    {
        m_text += LineLength() + 1 + word.size() > FOLD_AT && LineLength() > 1 ? "\r\n " : " ";
        m_text += word;
    }
    void AppendEncoded(const std::string& text)
    {
        // The first word fills what the line has left; too little, and it starts the next.
        std::size_t room = FOLD_AT - std::min(FOLD_AT, LineLength() + 1);
        for (const std::string& word : EncodeWords(text, room >= MIN_WORD ? std::min(room, MAX_WORD) : MAX_WORD))
            AppendWord(word);
    }
    std::string Text() const { return m_text + "\r\n"; }

    std::size_t LineLength() const
    {
        std::size_t nl = m_text.rfind('\n');
        return nl == std::string::npos ? m_text.size() : m_text.size() - nl - 1;
    }

private:
    std::string m_text;
};

// An ASCII field folded before blanks (RFC 5322 section 2.2.3), at the last blank
// before the line passes 78 characters; empty when some part still passes 998.
std::string FoldAtBlanks(const std::string& line)
{
    std::string out;
    std::size_t start = 0;
    std::size_t candidate = std::string::npos;
    for (std::size_t i = 1; i < line.size(); ++i) {
        // Only before a blank that follows text, so that no line is blanks alone.
        if (IsBlank(line[i]) && !IsBlank(line[i - 1]) && i > start)
            candidate = i;
        if (i - start >= FOLD_AT && candidate != std::string::npos) {
            out.append(line, start, candidate - start).append("\r\n");
            start = candidate;
            candidate = std::string::npos;
        }
        if (i - start >= MAX_LINE)
            return {};
    }
    return out.append(line, start, std::string::npos);
}

std::size_t CharLength(unsigned char lead, bool bUtf8)
{
    if (!bUtf8 || lead < 0xC0)
        return 1;
    return lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// RFC 2047 section 5 (3): what a "Q" word may carry as it is, also inside a phrase.
bool IsQLiteral(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' || c == '*' ||
           c == '+' || c == '-' || c == '/';
}

std::size_t QLength(const char* p, std::size_t n)
{
    std::size_t len = 0;
    for (std::size_t i = 0; i < n; ++i) {
        auto c = static_cast<unsigned char>(p[i]);
        len += IsQLiteral(c) || c == ' ' ? 1 : 3;
    }
    return len;
}

std::size_t BLength(std::size_t n) { return (n + 2) / 3 * 4; }

void AppendQ(std::string& out, const char* p, std::size_t n)
{
    static const char hex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < n; ++i) {
        auto c = static_cast<unsigned char>(p[i]);
        if (IsQLiteral(c)) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '_';
        } else {
            out += '=';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
}

void AppendB(std::string& out, const char* p, std::size_t n)
{
    static const char b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < n; i += 3) {
        unsigned v = static_cast<unsigned char>(p[i]) << 16;
        if (i + 1 < n)
            v |= static_cast<unsigned char>(p[i + 1]) << 8;
        if (i + 2 < n)
            v |= static_cast<unsigned char>(p[i + 2]);
        out += b64[(v >> 18) & 63];
        out += b64[(v >> 12) & 63];
        out += i + 1 < n ? b64[(v >> 6) & 63] : '=';
        out += i + 2 < n ? b64[v & 63] : '=';
    }
}

}  // namespace

std::string QuotedString(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string MakeMessageId(const std::string& strFrom)
{
    std::size_t at = strFrom.rfind('@');
    std::string domain = at == std::string::npos ? std::string() : strFrom.substr(at + 1);
    if (!IsDotAtom(domain) && !IsDomainLiteral(domain)) {
        domain = platform::GetHostFqdn();
        if (!IsDotAtom(domain))
            domain = "localhost";
    }

    unsigned char bits[16];
    if (!platform::GetRandomBytes(bits, sizeof bits)) {
        std::random_device device;
        for (unsigned char& b : bits)
            b = static_cast<unsigned char>(device());
    }
    static const char hex[] = "0123456789abcdef";
    std::string id = "<";
    for (unsigned char b : bits) {
        id += hex[b >> 4];
        id += hex[b & 15];
    }
    return id + "@" + domain + ">";
}

std::vector<std::string> EncodeWords(const std::string& text, std::size_t nFirst)
{
    CBodyScanner scan;
    scan.Feed(text.data(), text.size());
    scan.Finish();
    const bool bUtf8 = scan.IsUtf8();
    const std::string charset = bUtf8 ? "UTF-8" : "ISO-8859-1";
    const bool bQ = QLength(text.data(), text.size()) <= BLength(text.size());
    const std::string open = "=?" + charset + (bQ ? "?Q?" : "?B?");
    const std::size_t overhead = open.size() + 2;

    std::vector<std::string> words;
    std::size_t limit = nFirst;
    for (std::size_t begin = 0; begin < text.size();) {
        // Whole characters, as many as the word has room for (at least one).
        std::size_t end = begin;
        for (;;) {
            std::size_t next = std::min(text.size(), end + CharLength(static_cast<unsigned char>(text[end]), bUtf8));
            std::size_t len = bQ ? QLength(text.data() + begin, next - begin) : BLength(next - begin);
            if (end > begin && overhead + len > limit)
                break;
            end = next;
            if (end == text.size())
                break;
        }
        std::string word = open;
        (bQ ? AppendQ : AppendB)(word, text.data() + begin, end - begin);
        words.push_back(word + "?=");
        begin = end;
        limit = MAX_WORD;
    }
    return words;
}

std::string FormatToField(const std::vector<std::pair<std::string, std::string>>& recipients)
{
    return FormatAddressField("To", recipients);
}

std::string FormatAddressField(const std::string& strField, const std::vector<std::pair<std::string, std::string>>& recipients)
{
    CFoldedField field(strField + ":");
    for (std::size_t i = 0; i < recipients.size(); ++i) {
        const std::string& address = recipients[i].first;
        const std::string& name = recipients[i].second;
        std::string lead = i == 0 ? " " : ",";
        // The name as it is, or quoted; empty when only encoded-words will do.
        std::string plain;
        if (!LooksEncoded(name))
            plain = IsAtoms(name) ? name : IsPrintableAscii(name) ? QuotedString(name) : std::string();
        // A name that would take its line past 998 characters is encoded, to be folded.
        bool bFits = field.LineLength() + lead.size() + plain.size() + address.size() + 2 <= MAX_LINE;
        if (name.empty() || (!plain.empty() && bFits)) {
            field.Append(lead + plain + "<" + address + ">");
        } else {
            if (i > 0)
                field.Append(",");
            field.AppendEncoded(name);
            field.AppendWord("<" + address + ">");
        }
    }
    return field.Text();
}

std::string FormatSubjectField(const std::string& strSubject)
{
    std::string line = "Subject: " + strSubject;
    if (!IsHighAscii(strSubject) && !LooksEncoded(strSubject)) {
        if (line.size() <= MAX_LINE)
            return line + "\r\n";
        std::string folded = FoldAtBlanks(line);
        if (!folded.empty())
            return folded + "\r\n";
    }
    CFoldedField field("Subject:");
    field.AppendEncoded(strSubject);
    return field.Text();
}

std::vector<std::pair<std::string, std::string>> MimeFieldsFor(const CBodyScanner& scan)
{
    if (!scan.NeedsQuotedPrintable())
        return {};
    return {{"MIME-Version", "1.0"},
            {"Content-Type", std::string("text/plain; charset=") + (scan.IsUtf8() ? "UTF-8" : "ISO-8859-1")},
            {"Content-Transfer-Encoding", "quoted-printable"}};
}
