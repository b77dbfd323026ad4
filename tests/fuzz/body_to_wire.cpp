// The body's way to the wire, from the file as read to the bytes before the end mark,
// next to a plain line-by-line version of the same rules: every CR LF, lone CR and
// lone LF ends a line, each line goes out with CR LF, a line that begins with "."
// gets one more in front, the body ends with a line end, then the end mark. It is
// cut into pieces of every size from one byte to the whole body.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mail/smtp_session.h"

namespace {

std::string Reference(const std::string& body)
{
    std::vector<std::string> lines;
    std::string line;
    bool ended = false;  // the last character read ended a line
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '\r' || body[i] == '\n') {
            if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n')
                ++i;
            lines.push_back(line);
            line.clear();
            ended = true;
        } else {
            line += body[i];
            ended = false;
        }
    }
    if (!ended)
        lines.push_back(line);  // also the one empty line of an empty body
    std::string wire;
    for (const std::string& l : lines)
        wire += (!l.empty() && l[0] == '.' ? "." : "") + l + "\r\n";
    return wire + "\r\n.\r\n";
}

// Reaches the session's preparation of the message without a connection.
class Wire : public CSmtpSession {
public:
    Wire() : CSmtpSession("", 25) {}
    using CSmtpSession::PrepareMail;
};

void Check(bool ok, const char* what, std::size_t pieceSize)
{
    if (!ok) {
        std::fprintf(stderr, "%s differs (piece size %zu)\n", what, pieceSize);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    const std::string expected = Reference(body);

    std::string whole = body;
    NormalizeLineEnds(whole);
    for (std::size_t k = 1; k <= size; ++k) {
        // Read in pieces, as the command line reads a file.
        std::string read;
        CLineEndFilter filter;
        for (std::size_t at = 0; at < size; at += k)
            filter.Append(read, body.data() + at, std::min(k, size - at));
        filter.Finish(read);
        Check(read == whole, "line ends read in pieces", k);
    }

    Wire session;
    COutgoingMail mail;
    mail.AddRecipient("ann@example.org", "Ann");
    mail.m_strBody = body;
    Check(session.PrepareMail(mail) == TRUE, "preparation", 0);
    const std::string& prepared = mail.m_strBody;
    for (std::size_t k = 1; k <= prepared.size() + 1; ++k) {
        std::string joined;
        bool shortPiece = false;
        StuffDots(prepared, k, [&](const std::string& piece) {
            // Only the last piece may be shorter; none is empty.
            Check(!shortPiece && !piece.empty() && piece.size() <= k, "a piece's size", k);
            shortPiece = piece.size() < k;
            joined += piece;
        });
        Check(joined + "\r\n.\r\n" == expected, "the wire form", k);
    }
    return 0;
}
