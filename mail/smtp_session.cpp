#include "mail/smtp_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "mail/header_text.h"
#include "platform/host.h"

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

const char* const ERR_CREATE = "Unable to Create the Socket.";
const char* const ERR_CONNECT =
    "Unable to Connect to the Server. Check that you are Connected to the Internet, and that you have "
    "Entered the Correct Settings in the Options Dialog.";
const char* const ERR_NO_GREETING = "Server didn't Respond.";
const char* const ERR_SOCKET = "Socket Error";
const char* const ERR_NOT_CONNECTED = "Must be connected";
const char* const ERR_BODY_FAILED = "The message could not be read whole; nothing was sent.";
const char* const ERR_NO_RECIPIENTS = "No Recipients";
const char* const ERR_LINE_BREAK = "Line breaks and NUL characters are not allowed in addresses, names or the subject.";
const char* const ERR_RECIPIENT_PATH =
    "The recipient's address may not hold \"<\", \">\", control characters or blanks (except in a quoted local part).";
const char* const ERR_RETURN_PATH =
    "The return address may not hold \"<\", \">\", control characters or blanks (except in a quoted local part).";
const char* const ERR_USER_UNENCRYPTED =
    "A user name is set but the connection is not encrypted: choose STARTTLS or SSL/TLS in the Options.";
const char* const ERR_NO_STARTTLS =
    "The Post Server does not offer STARTTLS, so the connection cannot be encrypted. Nothing was sent.";
const char* const ERR_STARTTLS_REFUSED = "The Post Server refused to encrypt the connection. Nothing was sent.";
const char* const ERR_NO_MECHANISM = "The Post Server offers no login method that Wendlow speaks (PLAIN or LOGIN).";
const char* const ERR_LOGIN_REFUSED =
    "The Post Server refused the login. Check the user name and the password in the Options.";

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

// An address stands between "<" and ">" in MAIL and RCPT: a bracket, a control
// character or a blank would end the path early and turn the rest into ESMTP
// parameters. A blank may stand only in a quoted local part ("ann example"@host).
bool FitsInPath(const std::string& address)
{
    std::size_t quotedEnd = 0;
    if (!address.empty() && address[0] == '"') {
        for (std::size_t i = 1; i < address.size(); ++i) {
            if (address[i] == '\\') {
                ++i;
            } else if (address[i] == '"') {
                if (i + 1 < address.size() && address[i + 1] == '@')
                    quotedEnd = i;
                break;
            }
        }
    }
    for (std::size_t i = 0; i < address.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(address[i]);
        if (c == '<' || c == '>' || c < 0x20 || c == 0x7f || (c == ' ' && i >= quotedEnd))
            return false;
    }
    return true;
}

// A CR, LF or NUL would end a header line or an SMTP command early.
bool BreaksLine(const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string Base64(const std::string& in)
{
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < in.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size())
            v |= static_cast<unsigned char>(in[i + 1]) << 8;
        if (i + 2 < in.size())
            v |= static_cast<unsigned char>(in[i + 2]);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += i + 1 < in.size() ? table[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? table[v & 63] : '=';
    }
    return out;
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

bool SplitPostServer(const std::string& server, int nDefaultPort, std::string& host, int& port)
{
    std::size_t b = server.find_first_not_of(" \t");
    std::size_t e = server.find_last_not_of(" \t");
    std::string s = b == std::string::npos ? std::string() : server.substr(b, e - b + 1);
    std::string portText;
    if (!s.empty() && s[0] == '[') {
        std::size_t close = s.find(']');
        if (close == std::string::npos)
            return false;
        host = s.substr(1, close - 1);
        std::string rest = s.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':')
                return false;
            portText = rest.substr(1);
            if (portText.empty())
                return false;
        }
    } else if (std::size_t colon = s.find(':'); colon != std::string::npos && s.find(':', colon + 1) == std::string::npos) {
        host = s.substr(0, colon);
        portText = s.substr(colon + 1);
        if (portText.empty())
            return false;
    } else {
        host = s;  // a name, an IPv4 address, or an IPv6 literal with several colons
    }
    port = nDefaultPort;
    if (!portText.empty()) {
        if (portText.size() > 5)
            return false;
        port = 0;
        for (char c : portText) {
            if (!IsDigit(c))
                return false;
            port = port * 10 + (c - '0');
        }
    }
    return !host.empty() && port > 0 && port <= 65535;
}

int SmtpDefaultPort(int nSecurity)
{
    return nSecurity == SMTP_SECURITY_STARTTLS ? 587 : nSecurity == SMTP_SECURITY_TLS ? 465 : 25;
}

void CSmtpSession::SetTimeoutsForTesting(const SmtpTimeouts& timeouts) { s_timeouts = timeouts; }

CSmtpSession::CSmtpSession(const std::string& strServer, int nPort)
{
    AfxSocketInit();
    m_strMailer = "Wendlow";
    m_strServer = strServer;
    m_nPort = nPort;
    m_bConnected = FALSE;
    m_strLastError = "OK";
}

CSmtpSession::~CSmtpSession()
{
    if (m_bConnected)
        Disconnect();
    platform::WipeSecret(m_strPassword);
}

void CSmtpSession::SetLogin(const std::string& strUser, const std::string& strPassword)
{
    m_strUser = strUser;
    platform::WipeSecret(m_strPassword);
    m_strPassword = strPassword;
}

void CSmtpSession::Fail(int nFailure, const std::string& text)
{
    m_nLastFailure = nFailure;
    m_strLastError = text;
}

void CSmtpSession::FailWithReply(int nFailure, const std::string& text)
{
    std::string reply = ShownReply(m_replyLines);
    Fail(nFailure, reply.empty() ? text : text + "\n" + reply);
}

// After a broken stream or a time-out nothing more can be exchanged; waiting for a
// QUIT reply as well would only double the wait.
void CSmtpSession::DropConnection()
{
    m_socket.Close();
    m_bConnected = FALSE;
    m_strPending.clear();
}

void CSmtpSession::SendText(const std::string& text) { SendBytes(text.data(), text.size()); }

void CSmtpSession::SendBytes(const char* p, std::size_t n)
{
    // After one time-out the rest would only wait in turn, piece by piece; the reply
    // check that follows reports it.
    if (m_bSendTimedOut)
        return;
    if (m_socket.Send(p, static_cast<int>(n)) == SOCKET_ERROR && m_socket.GetLastError() == WSAETIMEDOUT)
        m_bSendTimedOut = TRUE;
    // Other send failures show in the reply that follows (the server may have
    // said why before it closed).
}

BOOL CSmtpSession::Connect()
{
    if (m_bConnected)
        return TRUE;
    m_strPending.clear();
    m_replyLines.clear();
    m_caps = SmtpCapabilities{};
    m_bSendTimedOut = FALSE;
    // A password must never cross the wire in clear: refused before any connection.
    if (!m_strUser.empty() && m_nSecurity != SMTP_SECURITY_STARTTLS && m_nSecurity != SMTP_SECURITY_TLS) {
        Fail(SMTP_FAILURE_SETTINGS, ERR_USER_UNENCRYPTED);
        return FALSE;
    }
    if (!m_socket.Create()) {
        Fail(SMTP_FAILURE_SOCKET, ERR_CREATE);
        return FALSE;
    }
    // Header, body and end mark go in separate sends; without this each would wait
    // for the server's delayed acknowledgement.
    m_socket.SetNoDelay(TRUE);
    m_socket.SetConnectTimeout(s_timeouts.connect);
    m_socket.SetSendTimeout(s_timeouts.send);

    std::string host;
    int port = 0;
    if (!SplitPostServer(GetServer(), GetPort(), host, port) || !m_socket.Connect(host.c_str(), static_cast<UINT>(port))) {
        Fail(m_socket.GetLastError() == WSAETIMEDOUT ? SMTP_FAILURE_TIMEOUT : SMTP_FAILURE_CONNECT, ERR_CONNECT);
        m_socket.Close();
        return FALSE;
    }

    if (m_nSecurity == SMTP_SECURITY_TLS && !StartTls(host))
        return FALSE;

    m_nReplyTimeout = s_timeouts.greeting;
    if (!CheckReply(SMTP_REPLY_READY)) {
        if (m_nLastFailure == SMTP_FAILURE_REPLY || m_nLastFailure == SMTP_FAILURE_PROTOCOL)
            FailWithReply(m_nLastFailure, ERR_NO_GREETING);
        else
            m_strLastError = ERR_NO_GREETING;
        m_socket.Close();
        return FALSE;
    }

    if (m_nSecurity == SMTP_SECURITY_STARTTLS || m_nSecurity == SMTP_SECURITY_TLS) {
        if (!Ehlo())
            return FALSE;
        if (m_nSecurity == SMTP_SECURITY_STARTTLS) {
            if (!m_caps.bStartTls) {
                Fail(SMTP_FAILURE_UNSUPPORTED, ERR_NO_STARTTLS);
                QuitAndClose();
                return FALSE;
            }
            SendText("STARTTLS\r\n");
            m_nReplyTimeout = s_timeouts.helo;
            if (!CheckReply(SMTP_REPLY_READY)) {
                if (m_nLastFailure == SMTP_FAILURE_REPLY) {
                    // As any refusal: a 4xx one may pass, a 5xx one will not.
                    FailWithReply(SMTP_FAILURE_REPLY, ERR_STARTTLS_REFUSED);
                    QuitAndClose();
                }
                return FALSE;
            }
            // Whatever came with the 220 was sent before TLS and may be an
            // attacker's (RFC 3207 section 5); what EHLO told is forgotten too.
            m_strPending.clear();
            m_caps = SmtpCapabilities{};
            if (!StartTls(host) || !Ehlo())
                return FALSE;
        }
        if (!m_strUser.empty() && !Authenticate())
            return FALSE;
        m_bConnected = TRUE;
        return TRUE;
    }

    char name[80] = {};
    std::string helo;
    if (platform::GetHostName(name, sizeof name) == 0 && name[0])
        helo = name;
    std::string address;
    UINT localPort = 0;
    if (helo.empty() && m_socket.GetSockName(address, localPort))
        helo = address.find(':') == std::string::npos ? "[" + address + "]" : "[IPv6:" + address + "]";
    if (helo.empty())
        helo = "localhost";
    SendText("HELO " + helo + "\r\n");
    m_nReplyTimeout = s_timeouts.helo;
    if (!CheckReply(SMTP_REPLY_OK)) {
        m_socket.Close();
        return FALSE;
    }
    m_bConnected = TRUE;
    return TRUE;
}

BOOL CSmtpSession::StartTls(const std::string& host)
{
    // The handshake waits as a greeting does.
    m_socket.SetReceiveTimeout(s_timeouts.greeting);
    if (m_socket.StartTls(host.c_str()))
        return TRUE;
    int error = m_socket.GetLastError();
    const std::string& reason = m_socket.GetTlsErrorText();
    if (error == SOCKET_ETLSCERT)
        Fail(SMTP_FAILURE_TLS, "The certificate of the Post Server " + host + " is not trusted: " + reason + ".");
    else
        Fail(error == WSAETIMEDOUT ? SMTP_FAILURE_TIMEOUT : SMTP_FAILURE_TLS,
             "The encrypted connection to the Post Server " + host + " could not be set up: " + reason + ".");
    DropConnection();
    return FALSE;
}

BOOL CSmtpSession::Ehlo()
{
    std::string name;
    if (!platform::GetFullHostName(name)) {
        std::string address;
        UINT localPort = 0;
        if (m_socket.GetSockName(address, localPort))
            name = address.find(':') == std::string::npos ? "[" + address + "]" : "[IPv6:" + address + "]";
        else
            name = "[127.0.0.1]";
    }
    SendText("EHLO " + name + "\r\n");
    m_nReplyTimeout = s_timeouts.helo;
    if (!CheckReply(SMTP_REPLY_OK)) {
        QuitAndClose();
        return FALSE;
    }
    // The first line greets; each later one names an extension and its parameters.
    for (std::size_t i = 1; i < m_replyLines.size(); ++i) {
        std::string words = Upper(m_replyLines[i].size() > 4 ? m_replyLines[i].substr(4) : "");
        std::size_t end = words.find_first_of(" =");
        std::string keyword = words.substr(0, end);
        std::string params = end == std::string::npos ? "" : " " + words.substr(end + 1) + " ";
        if (keyword == "STARTTLS")
            m_caps.bStartTls = true;
        else if (keyword == "8BITMIME")
            m_caps.b8BitMime = true;
        else if (keyword == "AUTH") {
            m_caps.bAuthPlain = m_caps.bAuthPlain || params.find(" PLAIN ") != std::string::npos;
            m_caps.bAuthLogin = m_caps.bAuthLogin || params.find(" LOGIN ") != std::string::npos;
        } else if (keyword == "SIZE") {
            unsigned long long n = 0;
            for (std::size_t k = 1; k < params.size() && IsDigit(params[k]) && n < (1ULL << 60); ++k)
                n = n * 10 + static_cast<unsigned>(params[k] - '0');
            m_caps.nSize = n;
        }
    }
    return TRUE;
}

BOOL CSmtpSession::Authenticate()
{
    if (!m_caps.bAuthPlain && !m_caps.bAuthLogin) {
        FailWithReply(SMTP_FAILURE_UNSUPPORTED, ERR_NO_MECHANISM);
        QuitAndClose();
        return FALSE;
    }
    // Each secret-bearing line is wiped as soon as it has gone out.
    auto sendSecret = [this](std::string line) {
        SendText(line);
        platform::WipeSecret(line);
    };
    m_nReplyTimeout = s_timeouts.helo;
    BOOL ok;
    if (m_caps.bAuthPlain) {
        // RFC 4616: no authorisation identity, the login name, the password.
        std::string token = std::string(1, '\0') + m_strUser + std::string(1, '\0') + m_strPassword;
        sendSecret("AUTH PLAIN " + Base64(token) + "\r\n");
        platform::WipeSecret(token);
        ok = CheckReply(SMTP_REPLY_AUTH);
    } else {
        SendText("AUTH LOGIN\r\n");
        ok = CheckReply(SMTP_REPLY_MORE);
        if (ok) {
            SendText(Base64(m_strUser) + "\r\n");
            ok = CheckReply(SMTP_REPLY_MORE);
        }
        if (ok) {
            sendSecret(Base64(m_strPassword) + "\r\n");
            ok = CheckReply(SMTP_REPLY_AUTH);
        }
    }
    platform::WipeSecret(m_strPassword);
    if (ok)
        return TRUE;
    if (m_nLastFailure == SMTP_FAILURE_REPLY) {
        FailWithReply(SMTP_FAILURE_LOGIN, ERR_LOGIN_REFUSED);
        QuitAndClose();
    }
    return FALSE;
}

// Ends a session that failed before any message: QUIT without waiting for its reply.
void CSmtpSession::QuitAndClose()
{
    if (m_socket.IsOpen())
        SendText("QUIT\r\n");
    DropConnection();
}

BOOL CSmtpSession::SendMail(COutgoingMail& mail)
{
    if (!m_bConnected) {
        Fail(SMTP_FAILURE_MESSAGE, ERR_NOT_CONNECTED);
        return FALSE;
    }
    if (!PrepareMail(mail))
        return FALSE;
    return TransmitMail(mail);
}

BOOL CSmtpSession::Disconnect()
{
    if (!m_bConnected)
        return TRUE;
    SendText("QUIT\r\n");
    m_nReplyTimeout = s_timeouts.quit;
    BOOL bResult = CheckReply(SMTP_REPLY_QUIT);
    m_socket.Close();
    m_bConnected = FALSE;
    return bResult;
}

BOOL CSmtpSession::PrepareMail(COutgoingMail& mail)
{
    // The body stays as the sender gave it: line ends, dots and the encoding are
    // settled on its way to the wire.
    return ComposeHeader(mail);
}

BOOL CSmtpSession::CheckEnvelope(const COutgoingMail& mail)
{
    if (mail.GetRecipientCount() <= 0) {
        Fail(SMTP_FAILURE_MESSAGE, ERR_NO_RECIPIENTS);
        return FALSE;
    }
    bool bBreak = BreaksLine(mail.m_strFrom);
    for (const CRecipientEntry& r : mail.m_recipients)
        bBreak = bBreak || BreaksLine(r.m_strAddress);
    if (bBreak) {
        Fail(SMTP_FAILURE_MESSAGE, ERR_LINE_BREAK);
        return FALSE;
    }
    if (!FitsInPath(mail.m_strFrom)) {
        Fail(SMTP_FAILURE_MESSAGE, ERR_RETURN_PATH);
        return FALSE;
    }
    for (const CRecipientEntry& r : mail.m_recipients) {
        if (!FitsInPath(r.m_strAddress)) {
            Fail(SMTP_FAILURE_MESSAGE, ERR_RECIPIENT_PATH);
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CSmtpSession::ComposeHeader(COutgoingMail& mail)
{
    bool bBreak = BreaksLine(mail.m_strSubject);
    for (const CRecipientEntry& r : mail.m_recipients)
        bBreak = bBreak || BreaksLine(r.m_strName);
    if (bBreak && mail.GetRecipientCount() > 0) {
        Fail(SMTP_FAILURE_MESSAGE, ERR_LINE_BREAK);
        return FALSE;
    }
    if (!CheckEnvelope(mail))
        return FALSE;

    std::vector<std::pair<std::string, std::string>> to;
    for (const CRecipientEntry& r : mail.m_recipients)
        to.emplace_back(r.m_strAddress, r.m_strName);
    CBodyScanner scan;
    if (mail.m_bodyScan) {
        scan = *mail.m_bodyScan;
    } else {
        scan.Feed(mail.m_strBody.data(), mail.m_strBody.size());
        scan.Finish();
    }
    mail.m_bodyMode = scan.NeedsQuotedPrintable() ? CBodyEncoder::QUOTED_PRINTABLE : CBodyEncoder::PLAIN;

    mail.m_timeDate = std::time(nullptr);
    mail.m_strHeader = "Date: " + FormatMailDate(mail.m_timeDate) + "\r\nMessage-ID: " + MakeMessageId(mail.m_strFrom) +
                       "\r\nFrom: " + mail.m_strFrom + "\r\n" + FormatToField(to) + FormatSubjectField(mail.m_strSubject) +
                       "X-Mailer: <" + m_strMailer + ">\r\n";
    for (const auto& [name, value] : MimeFieldsFor(scan))
        mail.m_strHeader += name + ": " + value + "\r\n";
    mail.m_strHeader += "\r\n";
    return TRUE;
}

std::string CSmtpSession::StuffBody(const COutgoingMail& mail) const
{
    std::string out;
    EncodeBody(mail, [&out](const char* p, std::size_t n) { out.append(p, n); });
    return out;
}

void CSmtpSession::EncodeBody(const COutgoingMail& mail, const std::function<void(const char*, std::size_t)>& sink) const
{
    // One buffer for every piece, so a large body is never held twice.
    CBodyEncoder encoder(mail.m_bodyMode);
    // Sized for the body and left uninitialised, so a short body touches only the
    // pages it writes (an empty one needs room for its empty line).
    const std::size_t nPiece = mail.m_bodySource ? SMTP_BODY_PIECE : std::min(SMTP_BODY_PIECE, mail.m_strBody.size());
    auto wire = std::make_unique_for_overwrite<char[]>(encoder.MaxOutput(nPiece) + encoder.MaxOutput(0) + 2);
    // The body is m_strBody, or what the sender's source hands over; the next piece
    // is fetched before the last one goes, so that the last line's end goes with it.
    std::string piece, next;
    const std::string* from = &mail.m_strBody;
    bool bMore = false;
    auto fetch = [&](std::string& into) {
        into.clear();
        // After a send time-out nothing more goes out: reading on would be wasted.
        return mail.m_bodySource && !m_bSendTimedOut && mail.m_bodySource(into);
    };
    if (mail.m_bodySource) {
        bMore = fetch(piece);
        from = &piece;
    }
    bool bAny = false;
    for (;;) {
        const std::string& body = *from;
        bAny = bAny || !body.empty();
        std::size_t at = 0;
        bool bLast = false;
        do {
            std::size_t take = std::min(nPiece, body.size() - at);
            std::size_t n = encoder.Encode(body.data() + at, take, wire.get());
            at += take;
            if (at == body.size() && bMore) {
                bMore = fetch(next);
                bLast = !bMore && next.empty();
            } else if (at == body.size()) {
                bLast = true;
            }
            // The last line's end goes with the last piece; in the classic form an
            // empty body is one empty line.
            if (bLast) {
                n += encoder.Finish(wire.get() + n);
                if (!bAny && m_bEmptyLineAfterBody) {
                    wire[n++] = '\r';
                    wire[n++] = '\n';
                }
            }
            sink(wire.get(), n);
        } while (at < body.size());
        if (bLast)
            return;
        piece.swap(next);
    }
}

BOOL CSmtpSession::TransmitMail(COutgoingMail& mail)
{
    if (!m_bConnected) {
        Fail(SMTP_FAILURE_MESSAGE, ERR_NOT_CONNECTED);
        return FALSE;
    }
    if (m_caps.nSize > 0) {
        // What DATA would carry: header, body with its added dots, end mark.
        unsigned long long nBytes = mail.m_strHeader.size() + 5;
        const std::string& body = mail.m_strBody;
        if (mail.m_bodySource) {
            nBytes += mail.m_nBodySourceSize;
        } else {
            nBytes += body.size() + (!body.empty() && body[0] == '.');
            for (std::size_t i = body.find("\n."); i != std::string::npos; i = body.find("\n.", i + 2))
                ++nBytes;
        }
        if (nBytes > m_caps.nSize) {
            Fail(SMTP_FAILURE_UNSUPPORTED, "The message is " + std::to_string(nBytes) +
                                               " bytes long; the Post Server accepts at most " +
                                               std::to_string(m_caps.nSize) + ".");
            return FALSE;
        }
    }
    SendText("MAIL From: <" + mail.m_strFrom + ">\r\n");
    m_nReplyTimeout = s_timeouts.mail;
    if (!CheckReply(SMTP_REPLY_OK))
        return FALSE;

    // A refused recipient fails the whole send before DATA: a message reported as
    // sent reaches every recipient it was given.
    m_strRefusedRecipient.clear();
    for (const CRecipientEntry& r : mail.m_recipients) {
        SendText("RCPT TO: <" + r.m_strAddress + ">\r\n");
        m_nReplyTimeout = s_timeouts.rcpt;
        if (!CheckReply(SMTP_REPLY_OK, 251)) {
            if (GetLastFailure() == SMTP_FAILURE_REPLY)
                m_strRefusedRecipient = r.m_strAddress;
            return FALSE;
        }
    }

    SendText("DATA\r\n");
    m_nReplyTimeout = s_timeouts.data;
    if (!CheckReply(SMTP_REPLY_DATA))
        return FALSE;

    SendText(mail.m_strHeader);
    // In pieces, so that the server works on the start while the rest is prepared.
    EncodeBody(mail, [this](const char* p, std::size_t n) { SendBytes(p, n); });
    if (mail.m_bBodyFailed) {
        // Without its end mark the server keeps nothing of the message.
        Fail(SMTP_FAILURE_MESSAGE, ERR_BODY_FAILED);
        DropConnection();
        return FALSE;
    }
    SendText(m_bEmptyLineAfterBody ? "\r\n.\r\n" : ".\r\n");
    m_nReplyTimeout = s_timeouts.endOfData;
    return CheckReply(SMTP_REPLY_OK);
}

BOOL CSmtpSession::CheckReply(int nIndex, int nAlsoAccepted)
{
    if (m_bSendTimedOut) {
        Fail(SMTP_FAILURE_TIMEOUT, ERR_SOCKET);
        DropConnection();
        return FALSE;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_nReplyTimeout);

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
        if (m_nReplyTimeout > 0) {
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
    if (!m_strPending.empty() || m_socket.HasInput()) {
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

std::string FormatMailDate(std::time_t t)
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::tm* p = std::localtime(&t);
    if (!p)
        return {};
    std::tm tm = *p;
    // %z is digits in every locale; the names come from the tables above.
    char zone[16] = {};
    if (std::strftime(zone, sizeof zone, "%z", &tm) == 0 || zone[0] == '\0')
        std::strcpy(zone, "-0000");
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %s", days[tm.tm_wday % 7], tm.tm_mday,
                  months[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, zone);
    return text;
}
