// The Post Server settings of the profile, and where the login's password comes
// from: the desktop's keyring, else the profile's "Password Command", else (in
// console mode, on a terminal) a question without echo.
#pragma once

#include <string>

#include "mail/smtp_session.h"

// The keyring's service; its account is "USER@HOST".
constexpr const char* KEYRING_SERVICE = "Wendlow";

struct CServerSettings {
    std::string strServer;  // Options "POS"
    int nSecurity = SMTP_SECURITY_NONE;  // Options "Security"; unknown values count as none
    std::string strUser;                 // Options "User"; empty: no login
    std::string strPasswordCommand;      // Options "Password Command"

    static CServerSettings FromProfile();
    int DefaultPort() const { return SmtpDefaultPort(nSecurity); }
    // "USER@HOST", the host without its port.
    std::string KeyringAccount() const;
};

// The account under which the keyring keeps the password for user on server.
std::string KeyringAccountFor(const std::string& strUser, const std::string& strServer);

// Makes session ready for the settings: security and login. FALSE, with the text
// to show, when a login is needed and no password can be found (nothing has been
// connected then).
BOOL PrepareLogin(CSmtpSession& session, const CServerSettings& settings, std::string& strError);
