// The session's main sequence: connect and greet, send one message, QUIT.
#include <string>

#include "mail/smtp_session.h"
#include "mail/smtp_session_parts.h"
#include "platform/host.h"

using namespace smtp_detail;

namespace {

const char* const ERR_CREATE = "Unable to Create the Socket.";
const char* const ERR_CONNECT =
    "Unable to Connect to the Server. Check that you are Connected to the Internet, and that you have "
    "Entered the Correct Settings in the Options Dialog.";
const char* const ERR_NO_GREETING = "Server didn't Respond.";
const char* const ERR_NOT_CONNECTED = "Must be connected";
const char* const ERR_BODY_FAILED = "The message could not be read whole; nothing was sent.";
const char* const ERR_USER_UNENCRYPTED =
    "A user name is set but the connection is not encrypted: choose STARTTLS or SSL/TLS in the Options.";
const char* const ERR_NO_STARTTLS =
    "The Post Server does not offer STARTTLS, so the connection cannot be encrypted. Nothing was sent.";
const char* const ERR_STARTTLS_REFUSED = "The Post Server refused to encrypt the connection. Nothing was sent.";

}  // namespace

// The outputs count only when this returns true, since host and port may already be overwritten on
// failure: "mail:25x" leaves "mail" and 25 and still returns false. Brackets set off an IPv6
// literal, so "[::1]:25" gives "::1" and 25.
bool SplitPostServer(const std::string& server, int nDefaultPort, std::string& host, int& port)
{
    // For an empty or blank string both searches return npos, and substr from npos would throw.
    // The empty s then reaches the last branch and fails the final host check.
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
        // Exactly one colon separates a port; several mean a bare IPv6 literal, which cannot carry
        // one. "mail:" is refused rather than given the default port.
        host = s.substr(0, colon);
        portText = s.substr(colon + 1);
        if (portText.empty())
            return false;
    } else {
        host = s;  // a name, an IPv4 address, or an IPv6 literal with several colons
    }
    port = nDefaultPort;
    if (!portText.empty()) {
        // Five digits keep the sum at 99999 or below, so it cannot overflow; the final range check
        // turns away 65536 to 99999.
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

CSmtpSession::CSmtpSession(const std::string& strServer, int nPort)
{
    AfxSocketInit();
    m_strMailer = "Wendlow";
    m_strServer = strServer;
    m_nPort = nPort;
    m_bConnected = FALSE;
    m_strLastError = "OK";
}

// Destroying a connected session can block, because Disconnect waits for the reply to QUIT.
CSmtpSession::~CSmtpSession()
{
    if (m_bConnected)
        Disconnect();
    platform::WipeSecret(m_strPassword);
}

void CSmtpSession::SetLogin(const std::string& strUser, const std::string& strPassword)
{
    m_strUser = strUser;
    // Wiped before the assignment, which could otherwise free the old buffer unwiped or leave the
    // tail of a longer password in it.
    platform::WipeSecret(m_strPassword);
    m_strPassword = strPassword;
}

// Each path sets m_bConnected only once its last step has passed, so the destructor sends no QUIT
// for a session that failed partway. After the socket come TLS if it is used from the first byte,
// the greeting, and then either EHLO with optional STARTTLS and login, or a plain HELO.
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

    // With TLS from the first byte the greeting itself arrives encrypted, so this has to come
    // before the first CheckReply.
    if (m_nSecurity == SMTP_SECURITY_TLS && !StartTls(host))
        return FALSE;

    m_nReplyTimeout = s_timeouts.greeting;
    if (!CheckReply(SMTP_REPLY_READY)) {
        // A wrong or malformed greeting is shown along with the error text. After a time-out or a
        // closed connection only the text is replaced, so callers still see the failure kind
        // already recorded.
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
            // There is no fallback to plain text: without the offer the session ends here, before
            // any login or message.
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
            // The capabilities were just cleared, so EHLO is asked again inside TLS; Authenticate
            // and the size check in TransmitMail come after this second answer.
            if (!StartTls(host) || !Ehlo())
                return FALSE;
        }
        if (!m_strUser.empty() && !Authenticate())
            return FALSE;
        m_bConnected = TRUE;
        return TRUE;
    }

    // The unencrypted path sends HELO, not EHLO, so m_caps stays as cleared above. The name falls
    // back from the host name to the socket's own address and then to "localhost".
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

// PrepareMail runs before any command goes out, so a message it refuses costs the server no
// transaction.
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

// Returns FALSE when the server does not answer QUIT with 221, yet the socket is closed and the
// flag cleared either way. Without a connection there is nothing to end, which counts as success.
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

BOOL CSmtpSession::TransmitMail(COutgoingMail& mail)
{
    if (!m_bConnected) {
        Fail(SMTP_FAILURE_MESSAGE, ERR_NOT_CONNECTED);
        return FALSE;
    }
    // A size of 0 means no limit is known, and the check is skipped. It runs before MAIL, so a
    // message that is too large leaves the connection unused.
    if (m_caps.nSize > 0) {
        // What DATA would carry: header, body with its added dots, end mark.
        unsigned long long nBytes = mail.m_strHeader.size() + 5;
        const std::string& body = mail.m_strBody;
        if (mail.m_bodySource) {
            nBytes += mail.m_nBodySourceSize;
        } else {
            // Each line that starts with a dot gains one byte. The body ".a\r\n.b\r\n" has 8
            // bytes, one more for its first character and one for the "\n." inside, so 10; the 5
            // added to the header's size is "\r\n.\r\n".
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
            // Set only when the server itself answered with a refusal; a time-out or a broken
            // connection says nothing about this recipient.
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
    // Only a 250 after the end mark means that the server has taken the message; everything before
    // it is provisional.
    return CheckReply(SMTP_REPLY_OK);
}
