#include "mail/smtp_session.h"

#include <string>

#include "platform/host.h"

namespace {

// The X-Mailer field's name for the program.
const char* const MAILER = "Wendlow";

const char* const ERR_CREATE = "Unable to Create the Socket.";
const char* const ERR_CONNECT =
    "Unable to Connect to the Server. Check that you are Connected to the Internet, and that you have "
    "Entered the Correct Settings in the Options Dialog.";
const char* const ERR_NOT_CONNECTED = "Must be connected";
const char* const ERR_BODY_FAILED = "The message could not be read whole; nothing was sent.";
const char* const ERR_USER_UNENCRYPTED =
    "A user name is set but the connection is not encrypted: choose STARTTLS or SSL/TLS in the Options.";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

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

CSmtpSession::CSmtpSession(const std::string& strServer, int nPort) : m_nPort(nPort), m_strServer(strServer)
{
    AfxSocketInit();
}

CSmtpSession::~CSmtpSession()
{
    if (m_wire.IsConnected())
        Disconnect();
    platform::WipeSecret(m_strPassword);
}

void CSmtpSession::SetLogin(const std::string& strUser, const std::string& strPassword)
{
    m_strUser = strUser;
    platform::WipeSecret(m_strPassword);
    m_strPassword = strPassword;
}

BOOL CSmtpSession::Connect()
{
    if (m_wire.IsConnected())
        return TRUE;
    m_wire.Reset();
    m_caps = SmtpCapabilities{};
    // A password must never cross the wire in clear: refused before any connection.
    if (!m_strUser.empty() && m_nSecurity != SMTP_SECURITY_STARTTLS && m_nSecurity != SMTP_SECURITY_TLS) {
        m_wire.Fail(SMTP_FAILURE_SETTINGS, ERR_USER_UNENCRYPTED);
        return FALSE;
    }
    CSocket& socket = m_wire.Socket();
    if (!socket.Create()) {
        m_wire.Fail(SMTP_FAILURE_SOCKET, ERR_CREATE);
        return FALSE;
    }
    // Header, body and end mark go in separate sends; without this each would wait
    // for the server's delayed acknowledgement.
    socket.SetNoDelay(TRUE);
    socket.SetConnectTimeout(SmtpWaits().connect);
    socket.SetSendTimeout(SmtpWaits().send);

    std::string host;
    int port = 0;
    if (!SplitPostServer(GetServer(), GetPort(), host, port) || !socket.Connect(host.c_str(), static_cast<UINT>(port))) {
        m_wire.Fail(socket.GetLastError() == WSAETIMEDOUT ? SMTP_FAILURE_TIMEOUT : SMTP_FAILURE_CONNECT, ERR_CONNECT);
        socket.Close();
        return FALSE;
    }
    if (!CSmtpHandshake(m_wire, m_caps).Run(host, m_nSecurity, m_strUser, m_strPassword))
        return FALSE;
    m_wire.SetConnected(TRUE);
    return TRUE;
}

BOOL CSmtpSession::SendMail(COutgoingMail& mail)
{
    if (!m_wire.IsConnected()) {
        m_wire.Fail(SMTP_FAILURE_MESSAGE, ERR_NOT_CONNECTED);
        return FALSE;
    }
    if (!PrepareMail(mail))
        return FALSE;
    return TransmitMail(mail);
}

BOOL CSmtpSession::Disconnect()
{
    if (!m_wire.IsConnected())
        return TRUE;
    m_wire.SendText("QUIT\r\n");
    BOOL bResult = m_wire.CheckReply(SMTP_REPLY_QUIT, SmtpWaits().quit);
    m_wire.Socket().Close();
    m_wire.SetConnected(FALSE);
    return bResult;
}

BOOL CSmtpSession::PrepareMail(COutgoingMail& mail)
{
    // The body stays as the sender gave it: line ends, dots and the encoding are
    // settled on its way to the wire.
    return ComposeHeader(mail);
}

BOOL CSmtpSession::Refuse(const char* pszFault)
{
    if (!pszFault)
        return TRUE;
    m_wire.Fail(SMTP_FAILURE_MESSAGE, pszFault);
    return FALSE;
}

BOOL CSmtpSession::ComposeHeader(COutgoingMail& mail) { return Refuse(ComposeMailHeader(mail, MAILER)); }

BOOL CSmtpSession::CheckEnvelope(const COutgoingMail& mail) { return Refuse(EnvelopeFault(mail)); }

std::string CSmtpSession::StuffBody(const COutgoingMail& mail) const
{
    std::string out;
    EncodeMailBody(mail, m_bEmptyLineAfterBody, [&out](const char* p, std::size_t n) {
        out.append(p, n);
        return true;
    });
    return out;
}

BOOL CSmtpSession::TransmitMail(COutgoingMail& mail)
{
    if (!m_wire.IsConnected()) {
        m_wire.Fail(SMTP_FAILURE_MESSAGE, ERR_NOT_CONNECTED);
        return FALSE;
    }
    if (m_caps.nSize > 0) {
        unsigned long long nBytes = MailDataSize(mail);
        if (nBytes > m_caps.nSize) {
            m_wire.Fail(SMTP_FAILURE_UNSUPPORTED, "The message is " + std::to_string(nBytes) +
                                                      " bytes long; the Post Server accepts at most " +
                                                      std::to_string(m_caps.nSize) + ".");
            return FALSE;
        }
    }
    m_wire.SendText("MAIL From:<" + mail.m_strFrom + ">\r\n");
    if (!m_wire.CheckReply(SMTP_REPLY_OK, SmtpWaits().mail))
        return FALSE;

    // A refused recipient fails the whole send before DATA: a message reported as
    // sent reaches every recipient it was given.
    m_strRefusedRecipient.clear();
    for (const CRecipientEntry& r : mail.m_recipients) {
        m_wire.SendText("RCPT TO:<" + r.m_strAddress + ">\r\n");
        if (!m_wire.CheckReply(SMTP_REPLY_OK, SmtpWaits().rcpt, 251)) {
            if (m_wire.LastFailure() == SMTP_FAILURE_REPLY)
                m_strRefusedRecipient = r.m_strAddress;
            return FALSE;
        }
    }

    m_wire.SendText("DATA\r\n");
    if (!m_wire.CheckReply(SMTP_REPLY_DATA, SmtpWaits().data))
        return FALSE;

    m_wire.SendText(mail.m_strHeader);
    // In pieces, so that the server works on the start while the rest is prepared.
    // After a send time-out nothing more goes out: reading on would be wasted.
    if (m_wire.CanSend()) {
        EncodeMailBody(mail, m_bEmptyLineAfterBody, [this](const char* p, std::size_t n) {
            m_wire.SendBytes(p, n);
            return m_wire.CanSend();
        });
    }
    if (mail.m_bBodyFailed) {
        // Without its end mark the server keeps nothing of the message.
        m_wire.Fail(SMTP_FAILURE_MESSAGE, ERR_BODY_FAILED);
        m_wire.DropConnection();
        return FALSE;
    }
    m_wire.SendText(m_bEmptyLineAfterBody ? "\r\n.\r\n" : ".\r\n");
    return m_wire.CheckReply(SMTP_REPLY_OK, SmtpWaits().endOfData);
}
