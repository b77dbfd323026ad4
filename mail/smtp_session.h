// One SMTP connection that delivers one message: greeting, HELO, MAIL, RCPT, DATA,
// QUIT. With encryption asked for, EHLO, STARTTLS (RFC 3207) or TLS from the first
// byte (RFC 8314), and AUTH inside TLS only. Every operation blocks until the server
// has answered (or a time-out ends the wait) and returns TRUE or FALSE; on FALSE,
// GetLastErrorText() says why.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "mail/outgoing_mail.h"
#include "platform/socket.h"

// Rows of the expected-reply table, as CheckReply takes them.
enum {
    SMTP_REPLY_OK = 0,     // 250
    SMTP_REPLY_READY = 1,  // 220
    SMTP_REPLY_DATA = 2,   // 354
    SMTP_REPLY_QUIT = 3,   // 221
    SMTP_REPLY_AUTH = 4,   // 235
    SMTP_REPLY_MORE = 5,   // 334
};

// Options "Security": what protects the connection.
enum {
    SMTP_SECURITY_NONE = 0,      // plain HELO session
    SMTP_SECURITY_STARTTLS = 1,  // EHLO, STARTTLS, then the session inside TLS
    SMTP_SECURITY_TLS = 2,       // TLS from the first byte
};

// The port for a Post Server that names none: 25, 587 or 465.
int SmtpDefaultPort(int nSecurity);

// The host and port of a Post Server: "host", "host:port", "[literal]",
// "[literal]:port", or a bare IPv6 literal; without a port, nDefaultPort.
bool SplitPostServer(const std::string& server, int nDefaultPort, std::string& host, int& port);

// What kind of failure the last-error text describes, for callers that report more
// than the text (the command line's exit status).
enum SmtpFailure {
    SMTP_FAILURE_NONE,
    SMTP_FAILURE_SOCKET,    // no socket could be made
    SMTP_FAILURE_CONNECT,   // the name did not resolve or nobody answered
    SMTP_FAILURE_TIMEOUT,   // a wait ran out
    SMTP_FAILURE_CLOSED,    // the connection broke or the server closed it
    SMTP_FAILURE_REPLY,     // the server answered with another code (GetLastReplyCode)
    SMTP_FAILURE_PROTOCOL,  // the server's reply was not SMTP (no code, mixed codes, too long)
    SMTP_FAILURE_MESSAGE,   // refused here: not connected, no recipients, a line break
    SMTP_FAILURE_TLS,       // the TLS handshake failed or the certificate is not trusted
    SMTP_FAILURE_LOGIN,     // AUTH was refused (GetLastReplyCode)
    SMTP_FAILURE_SETTINGS,  // a user name without encryption: nothing was connected
    SMTP_FAILURE_UNSUPPORTED,  // no STARTTLS, no login method we speak, a message over SIZE
};

// What the server said in its EHLO reply.
struct SmtpCapabilities {
    bool bStartTls = false;
    bool bAuthPlain = false;
    bool bAuthLogin = false;
    bool b8BitMime = false;
    unsigned long long nSize = 0;  // SIZE's limit; 0 when none is announced
};

// At most this much of the server's reply is added to a failure text.
constexpr std::size_t SMTP_MAX_REPLY_SHOWN = 500;

// How long each wait may last, in milliseconds (RFC 5321 section 4.5.3.2).
struct SmtpTimeouts {
    int connect = 30 * 1000;
    int greeting = 5 * 60 * 1000;
    int helo = 5 * 60 * 1000;
    int mail = 5 * 60 * 1000;
    int rcpt = 5 * 60 * 1000;
    int data = 2 * 60 * 1000;
    int endOfData = 10 * 60 * 1000;
    int quit = 2 * 60 * 1000;
    int send = 3 * 60 * 1000;  // each wait for room to send more
};

// The body goes out in pieces of this many bytes: large enough that a large body
// costs few system calls, small enough that memory stays flat.
constexpr std::size_t SMTP_BODY_PIECE = 1024 * 1024;

// A reply that has not ended within this many bytes counts as a failed receive.
constexpr std::size_t SMTP_MAX_REPLY = 64 * 1024;

class CSmtpSession {
public:
    // strServer is the Post Server: a host name, an IPv4 address or an IPv6 literal,
    // optionally with a port ("host:port", "[2001:db8::1]:port"); without one,
    // nPort is used.
    CSmtpSession(const std::string& strServer, int nPort);
    virtual ~CSmtpSession();
    CSmtpSession(const CSmtpSession&) = delete;
    CSmtpSession& operator=(const CSmtpSession&) = delete;

    BOOL Connect();
    BOOL SendMail(COutgoingMail& mail);
    BOOL Disconnect();

    // Before Connect. A user name makes the session log in (AUTH PLAIN, else LOGIN);
    // the password is wiped from memory once it has been used, or with the session.
    void SetSecurity(int nSecurity) { m_nSecurity = nSecurity; }
    void SetLogin(const std::string& strUser, const std::string& strPassword);
    const SmtpCapabilities& GetCapabilities() const { return m_caps; }

    std::string GetLastErrorText() const { return m_strLastError; }
    std::string GetServer() const { return m_strServer; }
    int GetPort() const { return m_nPort; }
    int GetLastFailure() const { return m_nLastFailure; }
    // The code of the last reply judged (0 when it held none).
    int GetLastReplyCode() const { return m_nLastReplyCode; }
    // The recipient whose RCPT the server refused in the last SendMail; empty when none was.
    std::string GetRefusedRecipient() const { return m_strRefusedRecipient; }

    // Tests shorten the waits; every session made afterwards uses these.
    static void SetTimeoutsForTesting(const SmtpTimeouts& timeouts);

protected:
    virtual BOOL PrepareMail(COutgoingMail& mail);
    BOOL ComposeHeader(COutgoingMail& mail);
    // At least one recipient, and a sender and recipients that fit into MAIL and RCPT.
    BOOL CheckEnvelope(const COutgoingMail& mail);
    // The body as the message data carries it, whole (tests; sending goes piecewise).
    std::string StuffBody(const COutgoingMail& mail) const;
    BOOL TransmitMail(COutgoingMail& mail);
    // Reads one whole reply and judges the code of its last line against the row;
    // nAlsoAccepted is a second code that passes (0: none).
    BOOL CheckReply(int nIndex, int nAlsoAccepted = 0);

    std::string m_strLastError;
    // TRUE: the message data ends with one empty line after the body, an empty body
    // being one empty line too (the composer's and the command line's form). FALSE:
    // it ends right after the body's last line (a message passed on as it came).
    BOOL m_bEmptyLineAfterBody = TRUE;
    BOOL m_bConnected;
    int m_nPort;
    std::string m_strMailer;
    std::string m_strServer;
    CSocket m_socket;
    char m_replyBuf[1024];

private:
    void SendText(const std::string& text);
    void SendBytes(const char* p, std::size_t n);
    // The body's wire form, handed to sink a piece at a time.
    void EncodeBody(const COutgoingMail& mail, const std::function<void(const char*, std::size_t)>& sink) const;
    void Fail(int nFailure, const std::string& text);
    // The text, then on a line of its own the reply that led to it.
    void FailWithReply(int nFailure, const std::string& text);
    void DropConnection();
    BOOL StartTls(const std::string& host);
    BOOL Ehlo();
    BOOL Authenticate();
    void QuitAndClose();

    int m_nLastFailure = SMTP_FAILURE_NONE;
    int m_nLastReplyCode = 0;
    int m_nReplyTimeout = 0;
    BOOL m_bSendTimedOut = FALSE;
    std::string m_strPending;  // bytes that came after the end of the last reply
    std::string m_strRefusedRecipient;
    std::vector<std::string> m_replyLines;  // the last reply, line by line, without line ends
    int m_nSecurity = SMTP_SECURITY_NONE;
    std::string m_strUser;
    std::string m_strPassword;
    SmtpCapabilities m_caps;
};

// The header's date: RFC 5322's form in English with a numeric zone, whatever the
// locale ("Mon, 05 Jul 1999 14:03:22 +0100").
std::string FormatMailDate(std::time_t t);
