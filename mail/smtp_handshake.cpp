/*
 * Opens an SMTP session on a connected socket and stops at the first step that fails, leaving the
 * failure in the wire. Run sets the order: TLS comes before the greeting or after STARTTLS, and
 * the login comes last, reached only once TLS is up. Ehlo fills the shared capabilities, which
 * then decide whether STARTTLS can be asked for and which login method is used. Without encryption
 * the session ends its opening with HELO and no login is tried.
 */
#include "mail/smtp_handshake.h"

#include <string>
#include <vector>

#include "platform/host.h"

namespace {

const char* const ERR_NO_GREETING = "Server didn't Respond.";
const char* const ERR_NO_STARTTLS =
    "The Post Server does not offer STARTTLS, so the connection cannot be encrypted. Nothing was sent.";
const char* const ERR_STARTTLS_REFUSED = "The Post Server refused to encrypt the connection. Nothing was sent.";

const char* const ERR_NO_MECHANISM = "The Post Server offers no login method that Wendlow speaks (PLAIN or LOGIN).";
const char* const ERR_LOGIN_REFUSED =
    "The Post Server refused the login. Check the user name and the password in the Options.";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The client's name in HELO or EHLO when the host's own is not known: its address
// as a literal (RFC 5321 section 4.1.3).
std::string AddressLiteral(const std::string& address)
{
    return address.find(':') == std::string::npos ? "[" + address + "]" : "[IPv6:" + address + "]";
}

// Changes ASCII letters only, whatever the locale, so EHLO keywords compare alike in any case.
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
    // Rounds up to whole groups of four: 4 input bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((in.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < in.size(); i += 3) {
        // Three bytes form a 24-bit number that is cut into four 6-bit indexes; missing bytes
        // count as zero and show as "=". "Ma" gives 0x4D6100, indexes 19, 22 and 4, so "TWE=". The
        // casts keep bytes above 127 from turning negative and spoiling the other bits.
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

BOOL CSmtpHandshake::Run(const std::string& host, int nSecurity, const std::string& strUser, std::string& strPassword)
{
    // In this mode the server greets inside TLS, so the handshake must come before the greeting is
    // awaited.
    if (nSecurity == SMTP_SECURITY_TLS && !StartTls(host))
        return FALSE;

    if (!m_wire.CheckReply(SMTP_REPLY_READY, SmtpWaits().greeting)) {
        // The kind of failure is read first and passed back, so only the text shown changes.
        int nFailure = m_wire.LastFailure();
        if (nFailure == SMTP_FAILURE_REPLY || nFailure == SMTP_FAILURE_PROTOCOL)
            m_wire.FailWithReply(nFailure, ERR_NO_GREETING);
        else
            m_wire.Fail(nFailure, ERR_NO_GREETING);
        m_wire.Socket().Close();
        return FALSE;
    }

    // Any value but the two encrypted modes lands here and returns without using strUser.
    if (nSecurity != SMTP_SECURITY_STARTTLS && nSecurity != SMTP_SECURITY_TLS)
        return Helo();
    if (!Ehlo())
        return FALSE;
    if (nSecurity == SMTP_SECURITY_STARTTLS) {
        // A missing STARTTLS ends the session; going on would leave it in plain text.
        if (!m_caps.bStartTls) {
            m_wire.Fail(SMTP_FAILURE_UNSUPPORTED, ERR_NO_STARTTLS);
            m_wire.QuitAndClose();
            return FALSE;
        }
        m_wire.SendText("STARTTLS\r\n");
        if (!m_wire.CheckReply(SMTP_REPLY_READY, SmtpWaits().helo)) {
            if (m_wire.LastFailure() == SMTP_FAILURE_REPLY) {
                // As any refusal: a 4xx one may pass, a 5xx one will not.
                m_wire.FailWithReply(SMTP_FAILURE_REPLY, ERR_STARTTLS_REFUSED);
                m_wire.QuitAndClose();
            }
            return FALSE;
        }
        // Whatever came with the 220 was sent before TLS and may be an
        // attacker's (RFC 3207 section 5); what EHLO told is forgotten too.
        m_wire.ForgetPending();
        // Ehlo only switches the flags on, so without this reset an AUTH or STARTTLS announced
        // before TLS would survive the second EHLO.
        m_caps = SmtpCapabilities{};
        if (!StartTls(host) || !Ehlo())
            return FALSE;
    }
    return strUser.empty() || Authenticate(strUser, strPassword);
}

BOOL CSmtpHandshake::Helo()
{
    char name[80] = {};
    std::string helo;
    // The name is tried first, then the socket's own address as a literal, then "localhost", so
    // HELO always carries an argument.
    if (platform::GetHostName(name, sizeof name) == 0 && name[0])
        helo = name;
    std::string address;
    UINT localPort = 0;
    if (helo.empty() && m_wire.Socket().GetSockName(address, localPort))
        helo = AddressLiteral(address);
    if (helo.empty())
        helo = "localhost";
    m_wire.SendText("HELO " + helo + "\r\n");
    if (!m_wire.CheckReply(SMTP_REPLY_OK, SmtpWaits().helo)) {
        m_wire.Socket().Close();
        return FALSE;
    }
    return TRUE;
}

BOOL CSmtpHandshake::StartTls(const std::string& host)
{
    // The handshake waits as a greeting does.
    CSocket& socket = m_wire.Socket();
    socket.SetReceiveTimeout(SmtpWaits().greeting);
    if (socket.StartTls(host.c_str()))
        return TRUE;
    // The error and its reason are read, and the message built, before the connection is dropped.
    int error = socket.GetLastError();
    const std::string& reason = socket.GetTlsErrorText();
    // A rejected certificate gets its own text. Otherwise a timeout keeps its own failure kind,
    // and the rest count as TLS failures.
    if (error == SOCKET_ETLSCERT)
        m_wire.Fail(SMTP_FAILURE_TLS, "The certificate of the Post Server " + host + " is not trusted: " + reason + ".");
    else
        m_wire.Fail(error == WSAETIMEDOUT ? SMTP_FAILURE_TIMEOUT : SMTP_FAILURE_TLS,
             "The encrypted connection to the Post Server " + host + " could not be set up: " + reason + ".");
    m_wire.DropConnection();
    return FALSE;
}

BOOL CSmtpHandshake::Ehlo()
{
    std::string name;
    if (!platform::GetFullHostName(name)) {
        std::string address;
        UINT localPort = 0;
        if (m_wire.Socket().GetSockName(address, localPort))
            name = AddressLiteral(address);
        else
            name = "[127.0.0.1]";
    }
    m_wire.SendText("EHLO " + name + "\r\n");
    if (!m_wire.CheckReply(SMTP_REPLY_OK, SmtpWaits().helo)) {
        m_wire.QuitAndClose();
        return FALSE;
    }
    // The first line greets; each later one names an extension and its parameters.
    const std::vector<std::string>& lines = m_wire.ReplyLines();
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // Skips the reply code and its separator, as in "250-SIZE 1000". A line of four characters
        // or fewer gives an empty keyword, which matches nothing.
        std::string words = Upper(lines[i].size() > 4 ? lines[i].substr(4) : "");
        std::size_t end = words.find_first_of(" =");
        std::string keyword = words.substr(0, end);
        // The blanks at both ends let whole words be found: "AUTH PLAIN LOGIN" gives " PLAIN LOGIN
        // ", where " PLAIN " matches but would not inside a longer name. Splitting at "=" as well
        // lets "AUTH=LOGIN" be read the same way.
        std::string params = end == std::string::npos ? "" : " " + words.substr(end + 1) + " ";
        if (keyword == "STARTTLS")
            m_caps.bStartTls = true;
        else if (keyword == "8BITMIME")
            m_caps.b8BitMime = true;
        else if (keyword == "AUTH") {
            // The old value is kept in the test, so a second AUTH line adds methods and does not
            // cancel those of the first.
            m_caps.bAuthPlain = m_caps.bAuthPlain || params.find(" PLAIN ") != std::string::npos;
            m_caps.bAuthLogin = m_caps.bAuthLogin || params.find(" LOGIN ") != std::string::npos;
        } else if (keyword == "SIZE") {
            unsigned long long n = 0;
            // Starts after the leading blank and stops at the first non-digit; SIZE without a
            // number gives 0. The bound is checked before each digit, so n is below 2^60 when
            // multiplied and ten times that plus 9 still fits in 64 bits.
            for (std::size_t k = 1; k < params.size() && IsDigit(params[k]) && n < (1ULL << 60); ++k)
                n = n * 10 + static_cast<unsigned>(params[k] - '0');
            m_caps.nSize = n;
        }
    }
    return TRUE;
}

BOOL CSmtpHandshake::Authenticate(const std::string& strUser, std::string& strPassword)
{
    if (!m_caps.bAuthPlain && !m_caps.bAuthLogin) {
        m_wire.FailWithReply(SMTP_FAILURE_UNSUPPORTED, ERR_NO_MECHANISM);
        m_wire.QuitAndClose();
        return FALSE;
    }
    // Each secret-bearing line is wiped as soon as it has gone out.
    auto sendSecret = [this](std::string line) {
        m_wire.SendText(line);
        platform::WipeSecret(line);
    };
    const int nTimeout = SmtpWaits().helo;
    BOOL ok;
    // PLAIN is preferred when both are offered; it needs one exchange where LOGIN needs three.
    if (m_caps.bAuthPlain) {
        // RFC 4616: no authorisation identity, the login name, the password.
        std::string token = std::string(1, '\0') + strUser + std::string(1, '\0') + strPassword;
        // For user "ann" and password "pw" the token is 7 bytes, two of them NUL, which become 12
        // Base64 characters.
        sendSecret("AUTH PLAIN " + Base64(token) + "\r\n");
        platform::WipeSecret(token);
        ok = m_wire.CheckReply(SMTP_REPLY_AUTH, nTimeout);
    } else {
        m_wire.SendText("AUTH LOGIN\r\n");
        ok = m_wire.CheckReply(SMTP_REPLY_MORE, nTimeout);
        // Each step waits for the server to accept the one before, so the password is not sent
        // after a refused command or user name.
        if (ok) {
            m_wire.SendText(Base64(strUser) + "\r\n");
            ok = m_wire.CheckReply(SMTP_REPLY_MORE, nTimeout);
        }
        if (ok) {
            sendSecret(Base64(strPassword) + "\r\n");
            ok = m_wire.CheckReply(SMTP_REPLY_AUTH, nTimeout);
        }
    }
    // Wiped before the outcome is looked at, so success and failure alike leave the caller's
    // string wiped; another attempt needs the password set again.
    platform::WipeSecret(strPassword);
    if (ok)
        return TRUE;
    // Only a refusal by the server becomes a login failure. A timeout or lost connection keeps its
    // own failure, so the user is not told to check a password that was never judged.
    if (m_wire.LastFailure() == SMTP_FAILURE_REPLY) {
        m_wire.FailWithReply(SMTP_FAILURE_LOGIN, ERR_LOGIN_REFUSED);
        m_wire.QuitAndClose();
    }
    return FALSE;
}
