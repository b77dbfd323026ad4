/*
 * Runs an SMTP submission from the TCP connection to QUIT as a state machine. A table gives each
 * state its expected reply, its wait, its usual successor and a step function, and Run follows the
 * states the steps return. Connect runs it from the greeting or TLS handshake to READY, and
 * SendMail then runs it from SIZE_CHECK to SENT, so a session must be connected before it can
 * send. The capabilities learned from EHLO are shared state that later decides the login method,
 * the MAIL and RCPT parameters, the size check and pipelining. The wire object holds the last
 * failure, which steps often reword before returning FAILED.
 */
#include "mail/smtp_session.h"

#include <optional>
#include <string>
#include <vector>

#include "mail/ascii.h"
#include "mail/exit_status.h"
#include "mail/sasl.h"
#include "platform/host.h"
#include "platform/spool.h"

namespace {

const char* const ERR_CREATE = "Unable to Create the Socket.";
const char* const ERR_CONNECT =
    "Unable to Connect to the Server. Check that you are Connected to the Internet, and that you have "
    "Entered the Correct Settings in the Options Dialog.";
const char* const ERR_NOT_CONNECTED = "Must be connected";
const char* const ERR_BODY_FAILED = "The message could not be read whole; nothing was sent.";
const char* const ERR_CANCELLED = "The send was cancelled; nothing was delivered.";
const char* const ERR_USER_UNENCRYPTED =
    "A user name is set but the connection is not encrypted: choose STARTTLS or SSL/TLS in the Options.";
const char* const ERR_NO_GREETING = "Server didn't Respond.";
const char* const ERR_NO_STARTTLS =
    "The Post Server does not offer STARTTLS, so the connection cannot be encrypted. Nothing was sent.";
const char* const ERR_STARTTLS_REFUSED = "The Post Server refused to encrypt the connection. Nothing was sent.";
const char* const ERR_LOGIN_REFUSED =
    "The Post Server refused the login. Check the user name and the password in the Options.";
const char* const ERR_OUT_OF_STEP =
    "The Post Server's replies did not match the commands sent together; nothing was sent.";
const char* const ERR_TOKEN_REFUSED =
    "The Post Server refused the sign-in token. Sign in again in the Options (Server Settings) or with "
    "wendlow --sign-in.";
const char* const ERR_LOGIN_PROMPT = "The Post Server's login question was not base64, so Wendlow cannot answer it.";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The client's name in HELO or EHLO when the host's own is not known: its address
// as a literal (RFC 5321 section 4.1.3).
std::string AddressLiteral(const std::string& address)
{
    // A colon marks the address as IPv6, which needs the tag inside the brackets; an IPv4 address
    // is only bracketed.
    return address.find(':') == std::string::npos ? "[" + address + "]" : "[IPv6:" + address + "]";
}

// RFC 3461 section 4: "+" and "=", controls and blanks as "+XX".
std::string Xtext(const std::string& s)
{
    // The digits must be upper case, as xtext allows no others.
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a byte above 127 in a signed char would be negative and make the
    // shift below index outside the digits. "=" is 0x3D, so it goes out as "+3D".
    for (unsigned char c : s) {
        if (c < 33 || c > 126 || c == '+' || c == '=') {
            out += '+';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Why a connection could not be made, naming the server and the port.
std::string ConnectFailure(const std::string& host, int port, int error)
{
    if (error == WSAHOST_NOT_FOUND)
        return "No address for " + host + " was found.";
    std::string where = "Post Server " + host + ", port " + std::to_string(port) + ": ";
    switch (error) {
    case WSAECONNREFUSED:
        return where + "the connection was refused.";
    case WSAETIMEDOUT:
        // Whole seconds are shown from 1000 ms up and milliseconds below that, so a wait of 30000
        // reads "30 seconds" and one of 250 reads "250 ms" instead of "0 seconds".
        return where + "no answer within " +
               (SmtpWaits().connect >= 1000 ? std::to_string(SmtpWaits().connect / 1000) + " seconds."
                                            : std::to_string(SmtpWaits().connect) + " ms.");
    case WSAEHOSTUNREACH:
        return where + "the network or the host cannot be reached.";
    default:
        return where + "the connection failed.";
    }
}

// The server's reason (JSON) for a message: printable ASCII only, at most a line.
std::string PrintableReason(const std::string& s)
{
    // Line breaks and other controls are dropped, so the server's text cannot spread over several
    // lines of the message, and anything past 300 characters is cut.
    std::string out;
    for (char c : s)
        if (c >= 32 && c < 127 && out.size() < 300)
            out += c;
    return out;
}

}  // namespace

// Splits "host", "host:port", "[literal]" or "[literal]:port" after trimming blanks at both ends.
// A port in the text wins over nDefaultPort. The result is valid only when TRUE comes back: host
// and port may already have been overwritten when a later check fails.
bool SplitPostServer(const std::string& server, int nDefaultPort, std::string& host, int& port)
{
    std::size_t b = server.find_first_not_of(" \t");
    std::size_t e = server.find_last_not_of(" \t");
    std::string s = b == std::string::npos ? std::string() : server.substr(b, e - b + 1);
    std::string portText;
    // Brackets separate an IPv6 literal's own colons from the port's: "[::1]:587" gives host "::1"
    // and port 587. Without them, only a text with exactly one colon is taken to have a port, so a
    // bare "::1" is all host and gets the default port.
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
            // An announced but empty port, as in "[::1]:", is refused instead of falling back to
            // the default.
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
        // Five digits at most keep the sum below at 99999 or less, so it cannot overflow an int;
        // the range check at the end then refuses what is above 65535.
        if (portText.size() > 5)
            return false;
        port = 0;
        for (char c : portText) {
            if (!IsDigit(c))
                return false;
            port = port * 10 + (c - '0');
        }
    }
    // A blank or a control character belongs to no host name or address.
    for (unsigned char c : host)
        if (c <= ' ' || c == 0x7f)
            return false;
    return !host.empty() && port > 0 && port <= 65535;
}

// Returns an empty string for a usable server text, else a sentence for the user. It relies on
// SplitPostServer for the verdict, so what is accepted here is what Connect can split; the 25 only
// fills the default port, which is not used further.
std::string PostServerProblem(const std::string& server)
{
    std::string host;
    int port = 0;
    if (SplitPostServer(server, 25, host, port))
        return {};
    std::size_t b = server.find_first_not_of(" \t");
    std::size_t e = server.find_last_not_of(" \t");
    std::string trimmed = b == std::string::npos ? std::string() : server.substr(b, e - b + 1);
    // The blanks at the ends are trimmed first because SplitPostServer tolerates them; only one
    // left inside is a reason for refusal.
    std::string reason = trimmed.find_first_of(" \t") != std::string::npos
                             ? "A host name has no blanks inside."
                             : "A port is a number from 1 to 65535, after a colon.";
    return "\"" + server + "\" is not the address of a Post Server.\n" + reason +
           " Enter a host or host:port, e.g. smtp.example.org or smtp.example.org:587.";
}

// The usual ports: 587 for submission with STARTTLS, 465 for TLS from the first byte, 25 for an
// unencrypted session.
int SmtpDefaultPort(int nSecurity)
{
    return nSecurity == SMTP_SECURITY_STARTTLS ? 587 : nSecurity == SMTP_SECURITY_TLS ? 465 : 25;
}

// The whole exchange. Each step sends its command and judges the reply against its
// row; where a step may lead elsewhere than its row's next state, its function says.
struct CSmtpSession::Row {
    // Run and Passes use the state as an index into the table, so the rows must stand in the order
    // of State's enumerators; a state added to one needs its row at the same place in the other.
    State state;
    const char* command;  // what goes out, as the reader sees it
    int reply;            // the row of the wire's reply table that passes; -1: none is read
    int also;             // a second code that passes
    // A pointer to member instead of a number, so the wait is looked up in SmtpWaits() when a
    // reply is read, not fixed when the table is built.
    int SmtpTimeouts::*wait;
    State next;
    State (CSmtpSession::*step)();
};

const CSmtpSession::Row CSmtpSession::s_table[] = {
    // state      command                    passes            also  wait                      next        step
    {TLS_FIRST,  "(TLS handshake)",          -1,               0,    &SmtpTimeouts::greeting,  GREETING,   &CSmtpSession::OnTlsFirst},
    {GREETING,   "",                         SMTP_REPLY_READY, 0,    &SmtpTimeouts::greeting,  HELO,       &CSmtpSession::OnGreeting},
    {HELO,       "HELO name",                SMTP_REPLY_OK,    0,    &SmtpTimeouts::helo,      READY,      &CSmtpSession::OnHelo},
    {EHLO,       "EHLO name",                SMTP_REPLY_OK,    0,    &SmtpTimeouts::helo,      STARTTLS,   &CSmtpSession::OnEhlo},
    {STARTTLS,   "STARTTLS",                 SMTP_REPLY_READY, 0,    &SmtpTimeouts::helo,      TLS,        &CSmtpSession::OnStartTls},
    {TLS,        "(TLS handshake)",          -1,               0,    &SmtpTimeouts::greeting,  EHLO_AGAIN, &CSmtpSession::OnTls},
    {EHLO_AGAIN, "EHLO name",                SMTP_REPLY_OK,    0,    &SmtpTimeouts::helo,      AUTH,       &CSmtpSession::OnEhlo},
    {AUTH,       "AUTH mechanism response",  SMTP_REPLY_AUTH,  0,    &SmtpTimeouts::helo,      READY,      &CSmtpSession::OnAuth},
    {READY,      "",                         -1,               0,    &SmtpTimeouts::mail,      SIZE_CHECK, nullptr},
    {SIZE_CHECK, "",                         -1,               0,    &SmtpTimeouts::mail,      MAIL,       &CSmtpSession::OnSizeCheck},
    {MAIL,       "MAIL From:<path> params",  SMTP_REPLY_OK,    0,    &SmtpTimeouts::mail,      RCPT,       &CSmtpSession::OnMail},
    {RCPT,       "RCPT TO:<address> params", SMTP_REPLY_OK,    251,  &SmtpTimeouts::rcpt,      DATA,       &CSmtpSession::OnRcpt},
    {DATA,       "DATA",                     SMTP_REPLY_DATA,  0,    &SmtpTimeouts::data,      CONTENT,    &CSmtpSession::OnData},
    {REPLIES,    "(pipelined: none)",        -1,               0,    &SmtpTimeouts::data,      CONTENT,    &CSmtpSession::OnReplies},
    {CONTENT,    "header, body, \".\"",      SMTP_REPLY_OK,    0,    &SmtpTimeouts::endOfData, SENT,       &CSmtpSession::OnContent},
    {SENT,       "",                         -1,               0,    &SmtpTimeouts::quit,      SENT,       nullptr},
    {FAILED,     "",                         -1,               0,    &SmtpTimeouts::quit,      FAILED,     nullptr},
};

// Calls the current state's step and moves to the state it returns, until it reaches a row without
// a step: READY, SENT or FAILED. Callers compare the result with the end they wanted; the reason
// for a FAILED is in m_wire.
CSmtpSession::State CSmtpSession::Run(State state)
{
    // The step is read into a local first: GCC 12 with UBSan re-ran the previous
    // state's step when the table was indexed twice in the loop's condition and body.
    for (;;) {
        State (CSmtpSession::*step)() = s_table[state].step;
        if (!step)
            return state;
        state = (this->*step)();
    }
}

// Reads one reply and judges it by the state's row, which also gives the wait. bMoreFollow tells
// the wire that further replies of a pipelined group are still due after this one.
BOOL CSmtpSession::Passes(State state, bool bMoreFollow)
{
    const Row& row = s_table[state];
    return m_wire.CheckReply(row.reply, SmtpWaits().*row.wait, row.also, bMoreFollow);
}

CSmtpSession::CSmtpSession(const std::string& strServer, int nPort) : m_nPort(nPort), m_strServer(strServer)
{
    AfxSocketInit();
}

// An open session still gets its QUIT, so destruction can wait for the server's answer as long as
// the quit wait allows.
CSmtpSession::~CSmtpSession()
{
    if (m_wire.IsConnected())
        Disconnect();
    platform::WipeSecret(m_strPassword);
}

void CSmtpSession::SetLogin(const std::string& strUser, const std::string& strPassword, bool bBearer)
{
    m_strUser = strUser;
    m_bBearer = bBearer;
    // The old password is wiped before the assignment, which could otherwise free its buffer with
    // the text still in it.
    platform::WipeSecret(m_strPassword);
    m_strPassword = strPassword;
}

// Opens the socket, then runs the greeting, encryption and login. On a session already connected
// it returns TRUE at once, so changed settings take effect only after Disconnect. The wire is
// marked connected only when READY is reached; until then SendMail and Reset refuse to work.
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

    // The reason goes on a line of its own after the classic text.
    int port = 0;
    // m_strHost receives the host without its port, since the TLS handshake and the login use it
    // later as the server's name. A port in the server text overrides GetPort().
    if (!SplitPostServer(GetServer(), GetPort(), m_strHost, port)) {
        m_wire.Fail(SMTP_FAILURE_CONNECT, std::string(ERR_CONNECT) + "\nThe Post Server \"" + GetServer() +
                                              "\" is not a host name or address with an optional port.");
        socket.Close();
        return FALSE;
    }
    if (!socket.Connect(m_strHost.c_str(), static_cast<UINT>(port))) {
        int error = socket.GetLastError();
        m_wire.Fail(error == WSAETIMEDOUT ? SMTP_FAILURE_TIMEOUT : SMTP_FAILURE_CONNECT,
                    std::string(ERR_CONNECT) + "\n" + ConnectFailure(m_strHost, port, error));
        socket.Close();
        return FALSE;
    }
    m_nConnectedPort = port;
    // With TLS from the start the handshake comes before the greeting; otherwise the greeting
    // comes in clear and STARTTLS may follow it.
    if (Run(m_nSecurity == SMTP_SECURITY_TLS ? TLS_FIRST : GREETING) != READY)
        return FALSE;
    m_wire.SetConnected(TRUE);
    return TRUE;
}

CSmtpSession::State CSmtpSession::OnTlsFirst() { return HandshakeTls() ? s_table[TLS_FIRST].next : FAILED; }

CSmtpSession::State CSmtpSession::OnGreeting()
{
    if (!Passes(GREETING)) {
        // The kind of failure is read first because the calls below replace it. They change only
        // the wording: a time-out stays a time-out, and a failure that came from a reply is
        // recorded together with that reply.
        int nFailure = m_wire.LastFailure();
        if (nFailure == SMTP_FAILURE_REPLY || nFailure == SMTP_FAILURE_PROTOCOL)
            m_wire.FailWithReply(nFailure, ERR_NO_GREETING);
        else
            m_wire.Fail(nFailure, ERR_NO_GREETING);
        m_wire.Socket().Close();
        return FAILED;
    }
    // Without encryption the classic exchange: HELO, no extensions.
    return m_nSecurity == SMTP_SECURITY_STARTTLS || m_nSecurity == SMTP_SECURITY_TLS ? EHLO : HELO;
}

CSmtpSession::State CSmtpSession::OnHelo()
{
    char name[80] = {};
    std::string helo;
    // The name falls back in three steps: the host's name, then the socket's local address as a
    // literal, then "localhost", so HELO always has an argument.
    if (platform::GetHostName(name, sizeof name) == 0 && name[0])
        helo = name;
    std::string address;
    UINT localPort = 0;
    if (helo.empty() && m_wire.Socket().GetSockName(address, localPort))
        helo = AddressLiteral(address);
    if (helo.empty())
        helo = "localhost";
    m_wire.SendText("HELO " + helo + "\r\n");
    if (!Passes(HELO)) {
        m_wire.Socket().Close();
        return FAILED;
    }
    return s_table[HELO].next;
}

// Sends EHLO and rebuilds m_caps from the reply. Both the EHLO and the EHLO_AGAIN state come here,
// and both are judged by the EHLO row, whose reply and wait are the same. On failure the
// connection is already closed when it returns.
BOOL CSmtpSession::Ehlo()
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
    if (!Passes(EHLO)) {
        m_wire.QuitAndClose();
        return FALSE;
    }
    // The first line greets; each later one names an extension and its parameters.
    m_caps = SmtpCapabilities{};
    m_caps.bExtended = true;
    const std::vector<std::string>& lines = m_wire.ReplyLines();
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // The first four characters are the code and its separator, "250-" or "250 ". Upper case
        // makes the keywords compare without regard to case.
        std::string words = AsciiUpper(lines[i].size() > 4 ? lines[i].substr(4) : "");
        // Splitting at "=" as well as at a blank accepts the older "AUTH=LOGIN" spelling beside
        // "AUTH LOGIN". A server that sends both adds each mechanism once, because Offers is asked
        // first.
        std::size_t end = words.find_first_of(" =");
        std::string keyword = words.substr(0, end);
        std::string params = end == std::string::npos ? "" : words.substr(end + 1);
        if (keyword == "STARTTLS")
            m_caps.bStartTls = true;
        else if (keyword == "8BITMIME")
            m_caps.b8BitMime = true;
        else if (keyword == "PIPELINING")
            m_caps.bPipelining = true;
        else if (keyword == "DSN")
            m_caps.bDsn = true;
        else if (keyword == "AUTH") {
            for (std::size_t at = 0; at < params.size();) {
                std::size_t stop = params.find(' ', at);
                std::string mechanism = params.substr(at, stop - at);
                if (!mechanism.empty() && !m_caps.Offers(mechanism))
                    m_caps.authMechanisms.push_back(mechanism);
                at = stop == std::string::npos ? params.size() : stop + 1;
            }
        } else if (keyword == "SIZE") {
            unsigned long long n = 0;
            // The bound keeps the value from wrapping: n is below 2^60 before each step, so ten
            // times it plus 9 is still below 2^64. Reading then stops, leaving a huge limit
            // instead of a small wrong one. SIZE without a number gives 0, for which OnSizeCheck
            // does no check.
            for (std::size_t k = 0; k < params.size() && IsDigit(params[k]) && n < (1ULL << 60); ++k)
                n = n * 10 + static_cast<unsigned>(params[k] - '0');
            m_caps.nSize = n;
        }
    }
    return TRUE;
}

// Chooses the way on by itself and not by the row's next state. With STARTTLS set, the first pass
// in clear leads to the STARTTLS command and the second, once the socket is TLS, to AUTH. A server
// without STARTTLS ends the session; it is never continued in clear.
CSmtpSession::State CSmtpSession::OnEhlo()
{
    if (!Ehlo())
        return FAILED;
    if (m_nSecurity != SMTP_SECURITY_STARTTLS || m_wire.Socket().IsTls())
        return AUTH;
    if (!m_caps.bStartTls) {
        m_wire.Fail(SMTP_FAILURE_UNSUPPORTED, ERR_NO_STARTTLS);
        m_wire.QuitAndClose();
        return FAILED;
    }
    return STARTTLS;
}

CSmtpSession::State CSmtpSession::OnStartTls()
{
    m_wire.SendText("STARTTLS\r\n");
    if (!Passes(STARTTLS)) {
        if (m_wire.LastFailure() == SMTP_FAILURE_REPLY) {
            // As any refusal: a 4xx one may pass, a 5xx one will not.
            m_wire.FailWithReply(SMTP_FAILURE_REPLY, ERR_STARTTLS_REFUSED);
            m_wire.QuitAndClose();
        }
        return FAILED;
    }
    // Whatever came with the 220 was sent before TLS and may be an attacker's
    // (RFC 3207 section 5); what EHLO told is forgotten too.
    m_wire.ForgetPending();
    m_caps = SmtpCapabilities{};
    return s_table[STARTTLS].next;
}

CSmtpSession::State CSmtpSession::OnTls() { return HandshakeTls() ? s_table[TLS].next : FAILED; }

// Used both for TLS from the start and after STARTTLS. A certificate failure gets its own text,
// since the user must act differently on it than on a broken handshake. The connection is dropped
// without QUIT, as there is no usable channel to send it on.
BOOL CSmtpSession::HandshakeTls()
{
    // The handshake waits as a greeting does.
    CSocket& socket = m_wire.Socket();
    socket.SetReceiveTimeout(SmtpWaits().greeting);
    if (socket.StartTls(m_strHost.c_str()))
        return TRUE;
    int error = socket.GetLastError();
    const std::string& reason = socket.GetTlsErrorText();
    if (error == SOCKET_ETLSCERT)
        m_wire.Fail(SMTP_FAILURE_TLS, "The certificate of the Post Server " + m_strHost + " is not trusted: " + reason + ".");
    else
        m_wire.Fail(error == WSAETIMEDOUT ? SMTP_FAILURE_TIMEOUT : SMTP_FAILURE_TLS,
                    "The encrypted connection to the Post Server " + m_strHost + " could not be set up: " + reason + ".");
    m_wire.DropConnection();
    return FALSE;
}

// Logs in with a mechanism that the server offers and that suits a password or a bearer token.
// Without a user name it goes straight to READY. Otherwise the answers alternate with the server's
// 334 challenges until another reply comes, an answer cannot be made or a challenge cannot be
// decoded.
CSmtpSession::State CSmtpSession::OnAuth()
{
    if (m_strUser.empty())
        return s_table[AUTH].next;
    const SaslMechanism* mechanism = ChooseSaslMechanism(m_caps, m_bBearer);
    if (!mechanism) {
        m_wire.FailWithReply(SMTP_FAILURE_UNSUPPORTED, "The Post Server offers no login method that Wendlow speaks (" +
                                                           SaslMechanismNames(m_bBearer) + ").");
        m_wire.QuitAndClose();
        platform::WipeSecret(m_strPassword);
        return FAILED;
    }
    SaslLogin login{m_strUser, m_strPassword, m_bBearer, m_strHost, m_nConnectedPort};
    // From here only login holds the secret, and it is wiped after the exchange. A further login
    // on the same session object therefore needs SetLogin again.
    platform::WipeSecret(m_strPassword);
    // What a token mechanism's server gave as its reason for a refusal.
    std::string reason;
    // Each secret-bearing line is wiped as soon as it has gone out.
    auto sendSecret = [this](std::string line) {
        m_wire.SendText(line);
        platform::WipeSecret(line);
    };
    std::string response;
    int step = 0;
    bool ok = true;
    bool bPrompt = true;
    // A mechanism with an initial response sends its first answer on the AUTH line, which saves a
    // round trip. An empty one is written as "=", because nothing at all would mean that no
    // initial response was given.
    if (mechanism->bInitialResponse) {
        mechanism->respond(login, step++, "", response);
        std::string encoded = Base64Encode(response);
        platform::WipeSecret(response);
        sendSecret(std::string("AUTH ") + mechanism->name + " " + (encoded.empty() ? "=" : encoded) + "\r\n");
        platform::WipeSecret(encoded);
    } else {
        m_wire.SendText(std::string("AUTH ") + mechanism->name + "\r\n");
    }
    // 334 asks for the next answer; 235 ends the login.
    for (;;) {
        // A 334 is not the code that passes, so Passes reports it as a refused reply; the code
        // tells a challenge from a real refusal. A time-out or a lost connection also ends the
        // loop here.
        ok = Passes(AUTH);
        if (ok || m_wire.LastFailure() != SMTP_FAILURE_REPLY || m_wire.LastReplyCode() != 334)
            break;
        const std::string& line = m_wire.ReplyLines().back();
        std::string challenge;
        // The challenge follows the four characters "334 "; a bare "334" is an empty challenge,
        // not an error.
        if (!Base64Decode(line.size() > 4 ? line.substr(4) : "", challenge)) {
            bPrompt = false;
            break;
        }
        // Once a bearer mechanism has sent its token, a further 334 carries the reason for a
        // refusal. It is kept for the message, and the exchange goes on so that the server can
        // send its final code.
        if (mechanism->bBearer && step > 0)
            reason = challenge;
        if (!mechanism->respond(login, step++, challenge, response))
            break;
        std::string encoded = Base64Encode(response);
        platform::WipeSecret(response);
        sendSecret(encoded + "\r\n");
        platform::WipeSecret(encoded);
    }
    platform::WipeSecret(login.secret);
    if (ok)
        return s_table[AUTH].next;
    if (!bPrompt) {
        // "*" ends the exchange the server began (RFC 4954 section 4).
        m_wire.FailWithReply(SMTP_FAILURE_PROTOCOL, ERR_LOGIN_PROMPT);
        m_wire.SendText("*\r\n");
        // Its 501 comes before QUIT may go.
        CSmtpWire::Failure failure = m_wire.CurrentFailure();
        // Reading this reply can record a failure of its own, so the one to report was saved
        // before and is put back after.
        m_wire.CheckReply(SMTP_REPLY_AUTH, SmtpWaits().helo);
        m_wire.Restore(failure);
        m_wire.QuitAndClose();
    } else if (m_wire.LastFailure() == SMTP_FAILURE_REPLY) {
        std::string text = m_bBearer ? ERR_TOKEN_REFUSED : ERR_LOGIN_REFUSED;
        if (!reason.empty())
            text += "\n" + PrintableReason(reason);
        m_wire.FailWithReply(SMTP_FAILURE_LOGIN, text);
        m_wire.QuitAndClose();
    }
    return FAILED;
}

// Sends one message over a connected session. The submission is only borrowed: m_pSubmission
// points to it while the steps run and is cleared afterwards, so it must live until the call
// returns. A refusal by the server can leave the session open, for Reset or Disconnect to deal
// with.
BOOL CSmtpSession::SendMail(const Submission& submission)
{
    m_strRefusedRecipient.clear();
    m_bBodyFailed = false;
    m_bCancelled = false;
    if (!m_wire.IsConnected()) {
        m_wire.Fail(SMTP_FAILURE_MESSAGE, ERR_NOT_CONNECTED);
        return FALSE;
    }
    if (Refuse(ComposeMessage(submission, m_caps, std::time(nullptr), m_form)) == FAILED)
        return FALSE;
    m_pSubmission = &submission;
    m_nRcptSent = 0;
    // Only an EHLO session knows the extension; the classic HELO one never groups.
    m_bPipelining = m_caps.bPipelining && m_nSecurity != SMTP_SECURITY_NONE;
    // The READY state is skipped on purpose: it has no step, so starting there would return at
    // once.
    State end = Run(SIZE_CHECK);
    m_pSubmission = nullptr;
    return end == SENT;
}

// Turns a fault text into a state: nullptr becomes READY, which here means only that there is no
// objection, and a text is recorded as a message failure.
CSmtpSession::State CSmtpSession::Refuse(const char* pszFault)
{
    if (!pszFault)
        return READY;
    m_wire.Fail(SMTP_FAILURE_MESSAGE, pszFault);
    return FAILED;
}

// Compares the full wire size, with added dots and end mark, with the server's announced limit, so
// that a message too long is refused before MAIL instead of after all its data has gone out.
CSmtpSession::State CSmtpSession::OnSizeCheck()
{
    if (m_caps.nSize > 0) {
        unsigned long long nBytes = MailDataSize(*m_pSubmission, m_form);
        if (nBytes > m_caps.nSize) {
            m_wire.Fail(SMTP_FAILURE_UNSUPPORTED, "The message is " + std::to_string(nBytes) +
                                                      " bytes long; the Post Server accepts at most " +
                                                      std::to_string(m_caps.nSize) + ".");
            return FAILED;
        }
    }
    return s_table[SIZE_CHECK].next;
}

CSmtpSession::State CSmtpSession::OnMail()
{
    std::string command = "MAIL From:<" + m_pSubmission->returnPath + ">";
    if (m_form.bEightBit)
        command += " BODY=8BITMIME";
    // The DSN parameters go out only to a server that announced the extension; for others the
    // request is silently left out and the mail still goes. Xtext matters for ENVID, where a blank
    // would otherwise end the parameter.
    const DsnRequest& dsn = m_pSubmission->dsn;
    if (m_caps.bDsn && !dsn.ret.empty())
        command += " RET=" + dsn.ret;
    if (m_caps.bDsn && !dsn.envid.empty())
        command += " ENVID=" + Xtext(dsn.envid);
    // From here the commands are collected in the wire until OnData releases them. That is why the
    // MAIL and RCPT steps read no reply when pipelining; OnReplies reads them all later.
    if (m_bPipelining)
        m_wire.HoldSends();
    m_wire.SendText(command + "\r\n");
    if (!m_bPipelining && !Passes(MAIL))
        return FAILED;
    return s_table[MAIL].next;
}

// Handles one recipient per call and returns RCPT until all are done. ComposeMessage has checked
// that there is at least one, so the first index is valid.
CSmtpSession::State CSmtpSession::OnRcpt()
{
    // A refused recipient fails the whole send before DATA: a message reported as
    // sent reaches every recipient it was given.
    const Recipient& r = m_pSubmission->recipients[m_nRcptSent++];
    std::string command = "RCPT TO:<" + r.address + ">";
    if (m_caps.bDsn && !m_pSubmission->dsn.notify.empty())
        command += " NOTIFY=" + m_pSubmission->dsn.notify;
    m_wire.SendText(command + "\r\n");
    if (!m_bPipelining && !Passes(RCPT)) {
        if (m_wire.LastFailure() == SMTP_FAILURE_REPLY)
            m_strRefusedRecipient = r.address;
        return FAILED;
    }
    return m_nRcptSent < m_pSubmission->recipients.size() ? RCPT : s_table[RCPT].next;
}

CSmtpSession::State CSmtpSession::OnData()
{
    m_wire.SendText("DATA\r\n");
    if (m_bPipelining) {
        // DATA must be the last command of the group, as the client may not send the message
        // before it has seen the 354.
        m_wire.SendHeld();
        return REPLIES;
    }
    return Passes(DATA) ? s_table[DATA].next : FAILED;
}

// Reads the replies to a pipelined group. With two recipients there are four: MAIL, RCPT, RCPT,
// DATA.
CSmtpSession::State CSmtpSession::OnReplies()
{
    // The group's replies in the order of its commands, every one read even after a
    // refusal, so that the first refusal is the one reported.
    const std::vector<Recipient>& recipients = m_pSubmission->recipients;
    std::optional<CSmtpWire::Failure> first;
    // judge returns whether more replies can be read, not whether this one passed: a plain refusal
    // is noted in first and still gives true.
    auto judge = [&](State state, bool bMoreFollow) {
        if (Passes(state, bMoreFollow))
            return true;
        // A 354 before DATA's turn: a reply is missing, and the rest are out of step.
        if (state != DATA && m_wire.LastFailure() == SMTP_FAILURE_REPLY && m_wire.LastReplyCode() == 354) {
            m_wire.FailWithReply(SMTP_FAILURE_PROTOCOL, ERR_OUT_OF_STEP);
            first = m_wire.CurrentFailure();
            m_wire.DropConnection();
            return false;
        }
        if (!first)
            first = m_wire.CurrentFailure();
        // A broken connection has no more replies to give.
        return m_wire.LastFailure() == SMTP_FAILURE_REPLY;
    };
    bool bReading = judge(MAIL, true);
    for (std::size_t i = 0; bReading && i < recipients.size(); ++i) {
        bool bWasFailed = first.has_value();
        bReading = judge(RCPT, true);
        // Only a recipient whose refusal is the first failure is named. If MAIL was refused, the
        // refusals of the recipients that follow are mere consequences and name nobody.
        if (!bWasFailed && first && first->nFailure == SMTP_FAILURE_REPLY)
            m_strRefusedRecipient = recipients[i].address;
    }
    // Open only on its 354: a refused DATA leaves the session for QUIT.
    bool bDataOpen = bReading && judge(DATA, false) && m_wire.LastReplyCode() == 354;
    // A refused recipient can still be followed by a 354 when others were accepted. The message is
    // then not sent: first is set, and the open DATA is abandoned below.
    if (!first)
        return s_table[REPLIES].next;
    m_wire.Restore(*first);
    // The server waits for the message now; without its end mark it keeps nothing.
    if (bDataOpen)
        m_wire.DropConnection();
    return FAILED;
}

// Sends header, body and end mark, then waits for the server's verdict. The end mark commits the
// message, so cancelling and a failed body are both dealt with before it, by dropping the
// connection. QUIT would not do, since the server would take it as message text.
CSmtpSession::State CSmtpSession::OnContent()
{
    m_wire.SendText(m_form.header);
    // In pieces, so that the server works on the start while the rest is prepared.
    // After a send time-out nothing more goes out: reading on would be wasted.
    BodySource::Read read = BodySource::Read::END;
    std::string why;
    if (m_wire.CanSend()) {
        const unsigned long long nTotal = MailDataSize(*m_pSubmission, m_form);
        unsigned long long nSent = m_form.header.size();
        read = EncodeMailBody(m_pSubmission->body.get(), m_form, [&](const char* p, std::size_t n) {
            // Cancelling is asked about once for each piece, before it is sent, so it takes effect
            // at the next piece boundary.
            if (m_pWatch && m_pWatch->cancelled && m_pWatch->cancelled()) {
                m_bCancelled = true;
                return false;
            }
            m_wire.SendBytes(p, n);
            // The header is already counted in nSent and the end mark only in nTotal, so the
            // progress shown while the body goes out stays short of the total by the end mark.
            nSent += n;
            if (m_pWatch && m_pWatch->progress)
                m_pWatch->progress(SendWatch::SENDING, std::min(nSent, nTotal), nTotal);
            return m_wire.CanSend() != FALSE;
        }, &why);
    }
    // This comes before the check of read, so a send the user stopped is reported as cancelled
    // whatever the body's source returned.
    if (m_bCancelled) {
        m_wire.Fail(SMTP_FAILURE_MESSAGE, ERR_CANCELLED);
        m_wire.DropConnection();
        return FAILED;
    }
    if (read == BodySource::Read::FAILED) {
        // Without its end mark the server keeps nothing of the message.
        m_bBodyFailed = true;
        // The most specific reason wins: an attached file's failure in why, then the body source's
        // own text, then the general sentence.
        if (why.empty() && m_pSubmission->body)
            why = m_pSubmission->body->FailureText();
        m_wire.Fail(SMTP_FAILURE_MESSAGE, why.empty() ? ERR_BODY_FAILED : why);
        m_wire.DropConnection();
        return FAILED;
    }
    // Called at the last moment before the message can be accepted. After this a lost reply leaves
    // it open whether the server took the message.
    if (m_endOfData)
        m_endOfData();
    // The composed form's first line break makes the empty line that ends its body. A message
    // passed on gets only the dot line, so no line is added to it.
    m_wire.SendText(m_form.bEmptyLineAfterBody ? "\r\n.\r\n" : ".\r\n");
    platform::FaultPoint("end-of-data");
    return Passes(CONTENT) ? s_table[CONTENT].next : FAILED;
}

// Abandons the current transaction with RSET so that the session can take another message. If that
// fails, the server's state is unknown and the connection is dropped instead of being reused.
BOOL CSmtpSession::Reset()
{
    if (!m_wire.IsConnected()) {
        m_wire.Fail(SMTP_FAILURE_MESSAGE, ERR_NOT_CONNECTED);
        return FALSE;
    }
    m_wire.SendText("RSET\r\n");
    if (m_wire.CheckReply(SMTP_REPLY_OK, SmtpWaits().mail))
        return TRUE;
    m_wire.DropConnection();
    return FALSE;
}

// Says QUIT and closes the socket whether or not the server answers; the result tells only whether
// the goodbye was accepted. Without a connection it does nothing and returns TRUE, so calling it
// twice does no harm.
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
