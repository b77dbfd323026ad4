// The opening of a session on a connected socket: TLS from the first byte where
// asked (RFC 8314), the greeting, then HELO; or EHLO, STARTTLS (RFC 3207) and the
// login, AUTH going inside TLS only.
#pragma once

#include <string>

#include "mail/smtp_wire.h"

// Options "Security": what protects the connection.
enum {
    SMTP_SECURITY_NONE = 0,      // plain HELO session
    SMTP_SECURITY_STARTTLS = 1,  // EHLO, STARTTLS, then the session inside TLS
    SMTP_SECURITY_TLS = 2,       // TLS from the first byte
};

// What the server said in its EHLO reply.
struct SmtpCapabilities {
    bool bStartTls = false;
    bool bAuthPlain = false;
    bool bAuthLogin = false;
    bool b8BitMime = false;
    unsigned long long nSize = 0;  // SIZE's limit; 0 when none is announced
};

class CSmtpHandshake {
public:
    // What EHLO announces goes into caps.
    CSmtpHandshake(CSmtpWire& wire, SmtpCapabilities& caps) : m_wire(wire), m_caps(caps) {}

    // host is the Post Server's name as the certificate must bear it. A user name
    // makes it log in (AUTH PLAIN, else LOGIN); the password is wiped once used.
    // On FALSE the wire holds the failure.
    BOOL Run(const std::string& host, int nSecurity, const std::string& strUser, std::string& strPassword);

private:
    BOOL StartTls(const std::string& host);
    BOOL Ehlo();
    BOOL Helo();
    BOOL Authenticate(const std::string& strUser, std::string& strPassword);

    CSmtpWire& m_wire;
    SmtpCapabilities& m_caps;
};
