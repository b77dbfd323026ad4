/*
 * Checks files to be attached, builds the MIME part header for each, and streams its bytes as
 * base64 without holding a whole file in memory. The header step cleans the name, then writes it
 * either as a quoted string or in encoded forms. The sending step compares the file with an
 * earlier identity, then loops: fill a piece, encode it, pass it to the sink. Pieces are whole
 * multiples of 57 bytes, so separately encoded pieces join into one valid base64 stream. The
 * identity is checked again after the last piece.
 */
#include "mail/attachment.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "mail/header_text.h"

namespace {

// 57 bytes make one line of 76 characters; a piece of 4096 lines is read at a time.
constexpr std::size_t kLineBytes = 57;
constexpr std::size_t kPieceBytes = kLineBytes * 4096;

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool IsTokenChar(unsigned char c)
{
    // The excluded marks include * ' and %, which are syntax in an RFC 2231 value and so must be
    // escaped there.
    return c > 0x20 && c < 0x7f && !std::strchr("()<>@,;:\\\"/[]?=*'%", c);
}

bool IsPlainAscii(const std::string& s)
{
    for (unsigned char c : s)
        if (c < 0x20 || c >= 0x7f)
            return false;
    return true;
}

// RFC 2231: UTF-8'' and percent escapes, in continuations that keep lines short.
std::string Rfc2231Parameter(const std::string& param, const std::string& value)
{
    std::string escaped;
    // Unsigned, so that %02X gives two digits for bytes above 0x7F: "é" in UTF-8 becomes %C3%A9.
    for (unsigned char c : value) {
        if (IsTokenChar(c)) {
            escaped += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            escaped += hex;
        }
    }
    constexpr std::size_t kChunk = 60;
    if (escaped.size() <= kChunk)
        return ";\r\n " + param + "*=UTF-8''" + escaped;
    std::string out;
    std::size_t at = 0;
    for (int i = 0; at < escaped.size(); ++i) {
        std::size_t n = std::min(kChunk, escaped.size() - at);
        // An escape is never cut in two.
        if (at + n < escaped.size()) {
            // With n at 60, a "%" at index 59 cuts the section to 59 characters, and one at index
            // 58 to 58; the whole escape then opens the next section.
            if (escaped[at + n - 1] == '%')
                n -= 1;
            else if (n >= 2 && escaped[at + n - 2] == '%')
                n -= 2;
        }
        // Sections count from 0, and only the first names the charset.
        out += ";\r\n " + param + "*" + std::to_string(i) + "*=" + (i == 0 ? "UTF-8''" : "") + escaped.substr(at, n);
        at += n;
    }
    return out;
}

}  // namespace

std::string AttachmentProblem(const std::string& path, unsigned long long* pSize)
{
    CFile file;
    CFileException error;
    if (!file.OpenRegular(path.c_str(), &error)) {
        if (error.m_lOsError == EINVAL)
            return "Not attached: " + path + " is not a regular file.";
        if (error.m_lOsError == EISDIR)
            return "Not attached: " + path + " is a folder.";
        return "Not attached: " + path + ": " + error.GetErrorMessage() + ".";
    }
    CFileIdentity id;
    // Written only on success; a file whose identity cannot be read counts as size 0.
    if (pSize)
        *pSize = file.GetIdentity(id) ? id.size : 0;
    return {};
}

std::string AttachmentName(const Attachment& a)
{
    if (!a.name.empty())
        return a.name;
    std::string path = a.path;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
    // name.
    return path.substr(path.find_last_of('/') + 1);
}

unsigned long long Base64WireSize(unsigned long long n)
{
    // For 58 bytes: 80 characters on two lines, so 80 + 4 = 84. Zero bytes give 0.
    unsigned long long chars = (n + 2) / 3 * 4;
    return chars + (chars + 75) / 76 * 2;
}

std::string AttachmentPartHeader(const std::string& name, const std::string& type)
{
    // A line break or a NUL in a name would end the field.
    std::string clean;
    for (char c : name)
        clean += (c == '\r' || c == '\n' || c == '\0') ? ' ' : c;
    std::string typeName, fileName;
    // Control characters such as a tab, any non-ASCII byte or more than 60 bytes lead to the
    // encoded forms.
    if (IsPlainAscii(clean) && clean.size() <= 60) {
        typeName = ";\r\n name=" + QuotedString(clean);
        fileName = ";\r\n filename=" + QuotedString(clean);
    } else {
        std::string words;
        for (const std::string& w : EncodeWords(clean, 60))
            words += (words.empty() ? "" : "\r\n ") + w;
        typeName = ";\r\n name=\"" + words + "\"";
        fileName = Rfc2231Parameter("filename", clean);
    }
    return "Content-Type: " + type + typeName + "\r\nContent-Transfer-Encoding: base64\r\n" +
           "Content-Disposition: attachment" + fileName + "\r\n\r\n";
}

std::size_t EncodeBase64Lines(const unsigned char* p, std::size_t n, char* out)
{
    char* o = out;
    std::size_t inLine = 0;
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        unsigned v = (unsigned(p[i]) << 16) | (unsigned(p[i + 1]) << 8) | p[i + 2];
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = kAlphabet[(v >> 6) & 63];
        o[3] = kAlphabet[v & 63];
        o += 4;
        // 19 groups of four characters make the 76 of a line, from 57 bytes.
        if (++inLine == 19) {
            *o++ = '\r';
            *o++ = '\n';
            inLine = 0;
        }
    }
    // One or two bytes are left: the single byte "A" gives "QQ==", two bytes end in one "=".
    if (i < n) {
        unsigned v = unsigned(p[i]) << 16;
        if (i + 1 < n)
            v |= unsigned(p[i + 1]) << 8;
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
        o[3] = '=';
        o += 4;
        ++inLine;
    }
    // Skipped when the last line was just closed at 19 groups, so no empty line follows.
    if (inLine > 0) {
        *o++ = '\r';
        *o++ = '\n';
    }
    return static_cast<std::size_t>(o - out);
}

bool SendAttachmentFile(const std::string& path, const CFileIdentity& identity,
                        const std::function<bool(const char*, std::size_t)>& sink, std::string& failure)
{
    auto changed = [&] {
        failure = "The attached file " + path + " changed while it was sent; nothing was delivered.";
        return false;
    };
    CFile file;
    CFileException error;
    if (!file.OpenRegular(path.c_str(), &error)) {
        failure = "The attached file " + path + " cannot be read: " + error.GetErrorMessage() +
                  ". Nothing was delivered.";
        return false;
    }
    CFileIdentity now;
    if (!file.GetIdentity(now) || now != identity)
        return changed();
    auto piece = std::make_unique_for_overwrite<unsigned char[]>(kPieceBytes);
    auto wire = std::make_unique_for_overwrite<char[]>(Base64WireSize(kPieceBytes));
    unsigned long long left = identity.size;
    while (left > 0) {
        std::size_t want = static_cast<std::size_t>(std::min<unsigned long long>(left, kPieceBytes));
        std::size_t got = 0;
        // A read may return less than asked. The piece is filled first, since encoding a short one
        // would put padding or a short line in the middle of the stream.
        while (got < want) {
            LONGLONG n = file.Read(piece.get() + got, want - got, &error);
            if (n < 0) {
                failure = "The attached file " + path + " cannot be read: " + error.GetErrorMessage() +
                          ". Nothing was delivered.";
                return false;
            }
            if (n == 0)
                return changed();  // shorter than it was
            got += static_cast<std::size_t>(n);
        }
        left -= got;
        // True with failure left untouched: a sink that refuses data is not a fault of the file.
        if (!sink(wire.get(), EncodeBase64Lines(piece.get(), got, wire.get())))
            return true;  // the connection's own failure says why
    }
    // Longer now, touched, or another file in its place, or gone.
    CFileIdentity after, named;
    unsigned char extra;
    // The extra read must hit the end of the file, or it has grown. The open handle shows changes
    // to the file itself; the lookup by path shows a different file put under that name.
    if (file.Read(&extra, 1) != 0 || !file.GetIdentity(after) || after != identity ||
        !CFile::GetIdentity(path.c_str(), named) || named != identity)
        return changed();
    return true;
}
