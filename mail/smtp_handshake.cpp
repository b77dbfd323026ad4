// EHLO and what it announces, STARTTLS, and the login.
#include <string>

#include "mail/smtp_session.h"
#include "mail/smtp_session_parts.h"
#include "platform/host.h"

using namespace smtp_detail;

namespace {

const char* const ERR_NO_MECHANISM = "The Post Server offers no login method that Wendlow speaks (PLAIN or LOGIN).";
const char* const ERR_LOGIN_REFUSED =
    "The Post Server refused the login. Check the user name and the password in the Options.";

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

}  // namespace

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
