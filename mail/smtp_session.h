// One SMTP connection that delivers messages: greeting, HELO, MAIL, RCPT, DATA,
// QUIT. With encryption asked for, EHLO, STARTTLS (RFC 3207) or TLS from the first
// byte (RFC 8314), AUTH inside TLS only, and MAIL, RCPT and DATA in one write where
// the server offers PIPELINING (RFC 2920). The whole exchange is one table of states
// in smtp_session.cpp. Every operation blocks until the server has answered (or a
// time-out ends the wait) and returns TRUE or FALSE; on FALSE, GetLastErrorText()
// says why.
//
// It stands on smtp_wire (bytes, replies, the failure), smtp_message (the envelope,
// the header, the body's wire form) and sasl (the login mechanisms).
#pragma once

#include <functional>
#include <string>

#include "mail/smtp_capabilities.h"
#include "mail/send_watch.h"
#include "mail/smtp_message.h"
#include "mail/smtp_wire.h"
#include "mail/submission.h"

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

// What is wrong with a Post Server as typed, in a line or two for the user; empty when
// it is one: "host" or "host:port" (an IPv6 literal in brackets), no blank inside the
// name, a port from 1 to 65535. The prompt, the Server Settings page and the
// terminal's question refuse it then, before anything is stored.
std::string PostServerProblem(const std::string& server);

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
    // May be called again after a message, for the next one on the same connection;
    // after a failed one, Reset first.
    BOOL SendMail(const Submission& submission);
    // RSET: ends a failed transaction so that the next message starts clean. FALSE
    // (and the connection closed) when the server does not answer 250.
    BOOL Reset();
    BOOL Disconnect();
    BOOL IsConnected() const { return m_wire.IsConnected(); }
    // Called just before the end mark of each message goes out: from then until the
    // server's reply the message may have arrived without its sender knowing.
    void SetEndOfDataHook(std::function<void()> hook) { m_endOfData = std::move(hook); }

    // Before Connect. A user name makes the session log in (the first mechanism of
    // mail/sasl the server offers); the password is wiped from memory once it has
    // been used, or with the session. With bBearer the secret is an OAuth 2.0 access
    // token, and only the token mechanisms are used.
    void SetSecurity(int nSecurity) { m_nSecurity = nSecurity; }
    void SetLogin(const std::string& strUser, const std::string& strPassword, bool bBearer = false);
    const SmtpCapabilities& GetCapabilities() const { return m_caps; }

    std::string GetLastErrorText() const { return m_wire.LastErrorText(); }
    std::string GetServer() const { return m_strServer; }
    int GetPort() const { return m_nPort; }
    int GetLastFailure() const { return m_wire.LastFailure(); }
    // The code of the last reply judged (0 when it held none).
    int GetLastReplyCode() const { return m_wire.LastReplyCode(); }
    // The recipient whose RCPT the server refused in the last SendMail; empty when none was.
    std::string GetRefusedRecipient() const { return m_strRefusedRecipient; }
    // The body's source failed in the last SendMail (its own text says why).
    bool BodyFailed() const { return m_bBodyFailed; }
    // The next SendMail reports its progress to watch and drops the connection before
    // the end of data once watch says so; null: none.
    void SetWatch(const SendWatch* watch) { m_pWatch = watch; }
    // The last SendMail was given up through its watch.
    bool Cancelled() const { return m_bCancelled; }
    // What the last SendMail made of its submission.
    const MessageForm& GetMessageForm() const { return m_form; }

    // Tests shorten the waits; every session made afterwards uses these.
    static void SetTimeoutsForTesting(const SmtpTimeouts& timeouts) { SetSmtpWaits(timeouts); }

    // The states of the exchange, in the order of smtp_session.cpp's table.
    enum State {
        TLS_FIRST, GREETING, HELO, EHLO, STARTTLS, TLS, EHLO_AGAIN, AUTH, READY,
        SIZE_CHECK, MAIL, RCPT, DATA, REPLIES, CONTENT, SENT, FAILED,
    };

protected:
    CSmtpWire m_wire;

private:
    struct Row;
    static const Row s_table[];
    // Runs the table from state until READY, SENT or FAILED.
    State Run(State state);

    State OnTlsFirst();
    State OnGreeting();
    State OnHelo();
    State OnEhlo();
    State OnStartTls();
    State OnTls();
    State OnAuth();
    State OnSizeCheck();
    State OnMail();
    State OnRcpt();
    State OnData();
    State OnReplies();
    State OnContent();

    // The reply to the state's command, judged against its row.
    BOOL Passes(State state, bool bMoreFollow = false);
    BOOL Ehlo();
    BOOL HandshakeTls();
    // A refusal of the message here, before or instead of a command.
    State Refuse(const char* pszFault);

    int m_nPort;
    std::string m_strServer;
    std::string m_strHost;  // as the certificate must name it
    std::string m_strRefusedRecipient;
    int m_nSecurity = SMTP_SECURITY_NONE;
    std::string m_strUser;
    std::string m_strPassword;
    bool m_bBearer = false;
    int m_nConnectedPort = 0;
    SmtpCapabilities m_caps;

    // The message under way.
    const Submission* m_pSubmission = nullptr;
    MessageForm m_form;
    bool m_bPipelining = false;
    bool m_bBodyFailed = false;
    const SendWatch* m_pWatch = nullptr;
    bool m_bCancelled = false;
    std::size_t m_nRcptSent = 0;
    std::function<void()> m_endOfData;
};
