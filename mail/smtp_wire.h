// The bottom of an SMTP session: one connection's bytes going out, each reply read
// whole and judged against the code it should bear, and the failure the session
// ends in. Every step above it (the handshake, the message, the session) talks to
// the server through it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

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

// At most this much of the server's reply is added to a failure text.
constexpr std::size_t SMTP_MAX_REPLY_SHOWN = 500;

// A reply that has not ended within this many bytes counts as a failed receive.
constexpr std::size_t SMTP_MAX_REPLY = 64 * 1024;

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

// The waits of every session from now on (tests shorten them).
const SmtpTimeouts& SmtpWaits();
void SetSmtpWaits(const SmtpTimeouts& timeouts);

class CSmtpWire {
public:
    CSmtpWire() = default;
    CSmtpWire(const CSmtpWire&) = delete;
    CSmtpWire& operator=(const CSmtpWire&) = delete;

    CSocket& Socket() { return m_socket; }
    const CSocket& Socket() const { return m_socket; }

    // A new connection starts with nothing pending and nothing timed out.
    void Reset();
    // TRUE from the end of the handshake until the connection is closed or dropped.
    BOOL IsConnected() const { return m_bConnected; }
    void SetConnected(BOOL bConnected) { m_bConnected = bConnected; }

    void SendText(const std::string& text);
    void SendBytes(const char* p, std::size_t n);
    // Between HoldSends and SendHeld, what is sent waits, and then goes out in one
    // write: a pipelined group (RFC 2920).
    void HoldSends() { m_bHolding = true; }
    void SendHeld();
    // FALSE once a send has timed out: nothing more goes out on this connection.
    BOOL CanSend() const { return !m_bSendTimedOut; }
    // Reads one whole reply, waiting at most nTimeout ms (0: no limit), and judges the
    // code of its last line against the row; nAlsoAccepted is a second code that
    // passes (0: none).
    // bMoreFollow: replies to later commands of a pipelined group may follow at once.
    BOOL CheckReply(int nIndex, int nTimeout, int nAlsoAccepted = 0, bool bMoreFollow = false);
    // The last reply, line by line, without line ends.
    const std::vector<std::string>& ReplyLines() const { return m_replyLines; }
    // Bytes that came after the end of the last reply.
    void ForgetPending() { m_strPending.clear(); }

    void Fail(int nFailure, const std::string& text);
    // The failure as it stands, to be put back after later replies of a group are read.
    struct Failure {
        int nFailure;
        std::string text;
        int nReplyCode;
    };
    Failure CurrentFailure() const { return {m_nLastFailure, m_strLastError, m_nLastReplyCode}; }
    void Restore(const Failure& f)
    {
        m_nLastFailure = f.nFailure;
        m_strLastError = f.text;
        m_nLastReplyCode = f.nReplyCode;
    }
    // The text, then on a line of its own the reply that led to it.
    void FailWithReply(int nFailure, const std::string& text);
    // After a broken stream or a time-out nothing more can be exchanged; waiting for a
    // QUIT reply as well would only double the wait.
    void DropConnection();
    // Ends a session that failed before any message: QUIT without waiting for its reply.
    void QuitAndClose();

    const std::string& LastErrorText() const { return m_strLastError; }
    int LastFailure() const { return m_nLastFailure; }
    // The code of the last reply judged (0 when it held none).
    int LastReplyCode() const { return m_nLastReplyCode; }

private:
    CSocket m_socket;
    BOOL m_bConnected = FALSE;
    BOOL m_bSendTimedOut = FALSE;
    bool m_bHolding = false;
    std::string m_strHeld;
    std::string m_strPending;
    std::vector<std::string> m_replyLines;
    char m_replyBuf[1024];
    std::string m_strLastError = "OK";
    int m_nLastFailure = SMTP_FAILURE_NONE;
    int m_nLastReplyCode = 0;
};
