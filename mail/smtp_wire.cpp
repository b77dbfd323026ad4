#include "mail/smtp_wire.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct ReplyRow {
    int nCode;
    const char* pszError;
};

const ReplyRow s_replies[] = {
    {250, "SMTP Server Error"},
    {220, "SMTP Server is Not Available"},
    {354, "SMTP Server is Not Ready for Data"},
    {221, "SMTP Server Didn't Terminate Previous Session"},
    {235, "SMTP Server Error"},
    {334, "SMTP Server Error"},
};

const char* const ERR_SOCKET = "Socket Error";

SmtpTimeouts s_timeouts;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The code of a reply line, or 0 when the line is none: a reply line is three digits
// followed by a blank, "-" or the line end (RFC 5321 section 4.2), so "2509" and
// "250x" are not 250.
int ReplyCode(const std::string& line)
{
    if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]))
        return 0;
    if (line.size() > 3 && line[3] != ' ' && line[3] != '-')
        return 0;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

// "250-..." continues a reply; "250 ...", a bare "250", or anything that is not a
// reply line ends it.
bool ContinuesReply(const std::string& line)
{
    return line.size() >= 4 && ReplyCode(line) != 0 && line[3] == '-';
}

// The reply as the user sees it: its lines, control characters other than tabs
// gone, cut near SMTP_MAX_REPLY_SHOWN bytes (never inside a UTF-8 character).
std::string ShownReply(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines) {
        if (!out.empty())
            out += '\n';
        for (char c : line) {
            bool control = static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
            if (!control || c == '\t')
                out += c;
        }
        if (out.size() > SMTP_MAX_REPLY_SHOWN)
            break;
    }
    if (out.size() > SMTP_MAX_REPLY_SHOWN) {
        std::size_t cut = SMTP_MAX_REPLY_SHOWN;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            --cut;
        out.resize(cut);
        out += "...";
    }
    return out;
}

}  // namespace

const SmtpTimeouts& SmtpWaits() { return s_timeouts; }

void SetSmtpWaits(const SmtpTimeouts& timeouts) { s_timeouts = timeouts; }

void CSmtpWire::Reset()
{
    m_strPending.clear();
    m_replyLines.clear();
    m_bSendTimedOut = FALSE;
    m_bHolding = false;
    m_strHeld.clear();
}

void CSmtpWire::Fail(int nFailure, const std::string& text)
{
    m_nLastFailure = nFailure;
    m_strLastError = text;
}

void CSmtpWire::FailWithReply(int nFailure, const std::string& text)
{
    std::string reply = ShownReply(m_replyLines);
    Fail(nFailure, reply.empty() ? text : text + "\n" + reply);
}

void CSmtpWire::DropConnection()
{
    m_socket.Close();
    m_bConnected = FALSE;
    m_strPending.clear();
}

void CSmtpWire::SendText(const std::string& text) { SendBytes(text.data(), text.size()); }

void CSmtpWire::SendHeld()
{
    m_bHolding = false;
    std::string held;
    held.swap(m_strHeld);
    SendBytes(held.data(), held.size());
}

void CSmtpWire::SendBytes(const char* p, std::size_t n)
{
    if (m_bHolding) {
        m_strHeld.append(p, n);
        return;
    }
    // After one time-out the rest would only wait in turn, piece by piece; the reply
    // check that follows reports it.
    if (m_bSendTimedOut)
        return;
    if (m_socket.Send(p, static_cast<int>(n)) == SOCKET_ERROR && m_socket.GetLastError() == WSAETIMEDOUT)
        m_bSendTimedOut = TRUE;
    // Other send failures show in the reply that follows (the server may have
    // said why before it closed).
}

void CSmtpWire::QuitAndClose()
{
    if (m_socket.IsOpen())
        SendText("QUIT\r\n");
    DropConnection();
}

BOOL CSmtpWire::CheckReply(int nIndex, int nTimeout, int nAlsoAccepted, bool bMoreFollow)
{
    if (m_bSendTimedOut) {
        Fail(SMTP_FAILURE_TIMEOUT, ERR_SOCKET);
        DropConnection();
        return FALSE;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(nTimeout);

    // A reply is every line up to one whose code is not followed by "-" (RFC 5321
    // section 4.2), however the bytes were cut into segments. A line that is no reply
    // line ends it; so does the last line of one whose lines differ in code, which
    // section 4.2.1 does not allow.
    std::string reply;
    reply.swap(m_strPending);
    m_replyLines.clear();
    std::size_t lineStart = 0;
    int nCode = 0;
    bool valid = true;
    bool complete = false;
    while (!complete) {
        for (std::size_t nl; !complete && (nl = reply.find('\n', lineStart)) != std::string::npos;) {
            std::string line = reply.substr(lineStart, nl - lineStart);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lineStart = nl + 1;
            m_replyLines.push_back(line);
            int nLineCode = ReplyCode(line);
            if (nLineCode == 0 || (nCode != 0 && nLineCode != nCode))
                valid = false;
            if (nCode == 0)
                nCode = nLineCode;
            complete = !ContinuesReply(line);
        }
        if (complete)
            break;
        if (reply.size() > SMTP_MAX_REPLY) {
            Fail(SMTP_FAILURE_PROTOCOL, ERR_SOCKET);
            DropConnection();
            return FALSE;
        }
        if (nTimeout > 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            m_socket.SetReceiveTimeout(left > 0 ? static_cast<int>(left) : 1);
        } else {
            m_socket.SetReceiveTimeout(0);
        }
        int n = m_socket.Receive(m_replyBuf, sizeof m_replyBuf);
        if (n == SOCKET_ERROR) {
            Fail(m_socket.GetLastError() == WSAETIMEDOUT ? SMTP_FAILURE_TIMEOUT : SMTP_FAILURE_CLOSED, ERR_SOCKET);
            DropConnection();
            return FALSE;
        }
        if (n == 0) {
            // Closed before the reply ended: it holds no code.
            m_nLastReplyCode = 0;
            Fail(SMTP_FAILURE_CLOSED, std::string("0:") + s_replies[nIndex].pszError);
            DropConnection();
            return FALSE;
        }
        reply.append(m_replyBuf, static_cast<std::size_t>(n));
    }
    m_strPending = reply.substr(lineStart);
    // Without pipelining a server says nothing more until the next command: bytes
    // beyond the reply put its replies out of step with the commands, and a 354 or
    // 250 meant for an earlier one would be taken as the answer to a later one.
    if (!bMoreFollow && (!m_strPending.empty() || m_socket.HasInput())) {
        m_nLastReplyCode = 0;
        FailWithReply(SMTP_FAILURE_PROTOCOL, std::string("0:") + s_replies[nIndex].pszError);
        DropConnection();
        return FALSE;
    }

    if (!valid) {
        m_nLastReplyCode = 0;
        FailWithReply(SMTP_FAILURE_PROTOCOL, std::string("0:") + s_replies[nIndex].pszError);
        return FALSE;
    }
    m_nLastReplyCode = nCode;
    if (nCode == s_replies[nIndex].nCode || (nAlsoAccepted != 0 && nCode == nAlsoAccepted))
        return TRUE;
    char text[128];
    std::snprintf(text, sizeof text, "%d:%s", nCode, s_replies[nIndex].pszError);
    FailWithReply(SMTP_FAILURE_REPLY, text);
    return FALSE;
}
