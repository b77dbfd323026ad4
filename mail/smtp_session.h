// One SMTP connection that delivers one message: greeting, HELO, MAIL, RCPT, DATA,
// QUIT. With encryption asked for, EHLO, STARTTLS (RFC 3207) or TLS from the first
// byte (RFC 8314), and AUTH inside TLS only. Every operation blocks until the server
// has answered (or a time-out ends the wait) and returns TRUE or FALSE; on FALSE,
// GetLastErrorText() says why.
//
// It stands on three parts, each below it: smtp_wire (bytes, replies, the failure),
// smtp_handshake (the opening up to the login) and smtp_message (the envelope, the
// header, the body's wire form).
#pragma once

#include <string>

#include "mail/outgoing_mail.h"
#include "mail/smtp_handshake.h"
#include "mail/smtp_message.h"
#include "mail/smtp_wire.h"

// The port for a Post Server that names none: 25, 587 or 465.
int SmtpDefaultPort(int nSecurity);

// The host and port of a Post Server: "host", "host:port", "[literal]",
// "[literal]:port", or a bare IPv6 literal; without a port, nDefaultPort.
bool SplitPostServer(const std::string& server, int nDefaultPort, std::string& host, int& port);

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

    std::string GetLastErrorText() const { return m_wire.LastErrorText(); }
    std::string GetServer() const { return m_strServer; }
    int GetPort() const { return m_nPort; }
    int GetLastFailure() const { return m_wire.LastFailure(); }
    // The code of the last reply judged (0 when it held none).
    int GetLastReplyCode() const { return m_wire.LastReplyCode(); }
    // The recipient whose RCPT the server refused in the last SendMail; empty when none was.
    std::string GetRefusedRecipient() const { return m_strRefusedRecipient; }

    // Tests shorten the waits; every session made afterwards uses these.
    static void SetTimeoutsForTesting(const SmtpTimeouts& timeouts) { SetSmtpWaits(timeouts); }

protected:
    virtual BOOL PrepareMail(COutgoingMail& mail);
    BOOL ComposeHeader(COutgoingMail& mail);
    // At least one recipient, and a sender and recipients that fit into MAIL and RCPT.
    BOOL CheckEnvelope(const COutgoingMail& mail);
    // The body as the message data carries it, whole (tests; sending goes piecewise).
    std::string StuffBody(const COutgoingMail& mail) const;
    BOOL TransmitMail(COutgoingMail& mail);

    // TRUE: the message data ends with one empty line after the body, an empty body
    // being one empty line too (the composer's and the command line's form). FALSE:
    // it ends right after the body's last line (a message passed on as it came).
    BOOL m_bEmptyLineAfterBody = TRUE;
    CSmtpWire m_wire;

private:
    // A refusal of the message here, before or instead of a command: FALSE when
    // pszFault names one.
    BOOL Refuse(const char* pszFault);

    int m_nPort;
    std::string m_strServer;
    std::string m_strRefusedRecipient;
    int m_nSecurity = SMTP_SECURITY_NONE;
    std::string m_strUser;
    std::string m_strPassword;
    SmtpCapabilities m_caps;
};
