// The Post Server settings of the profile, and where the login's password comes
// from: the profile's "Password Command" when one is set (an explicit setting wins),
// else the desktop's keyring (when a session bus is there to reach it), else (in
// console mode, on a terminal) a question without echo.
#pragma once

#include <string>

#include "mail/smtp_session.h"

// The keyring's service; its account is "USER@HOST".
constexpr const char* KEYRING_SERVICE = "Wendlow";

struct ServerSettings {
    std::string strServer;               // the Post Server
    int nSecurity = SMTP_SECURITY_NONE;  // unknown values count as none
    std::string strUser;                 // empty: no login
    std::string strPasswordCommand;

    static ServerSettings FromProfile();
    int DefaultPort() const { return SmtpDefaultPort(nSecurity); }
    // "USER@HOST", the host without its port.
    std::string KeyringAccount() const;
    // A login is asked for and can be made (it needs encryption).
    bool NeedsPassword() const { return !strUser.empty() && nSecurity != SMTP_SECURITY_NONE; }
};

// The account under which the keyring keeps the password for user on server.
std::string KeyringAccountFor(const std::string& strUser, const std::string& strServer);

// The login's password, found once and wiped with the object.
class CLoginSecret {
public:
    CLoginSecret() = default;
    ~CLoginSecret();
    CLoginSecret(const CLoginSecret&) = delete;
    CLoginSecret& operator=(const CLoginSecret&) = delete;

    // FALSE, with the text to show, when a login is needed and no password can be
    // found. Nothing is looked for when the settings need no password.
    BOOL Find(const ServerSettings& settings, std::string& strError);
    const std::string& Password() const { return m_strPassword; }

private:
    std::string m_strPassword;
};

// Makes session ready for the settings: security and login.
void PrepareLogin(CSmtpSession& session, const ServerSettings& settings, const CLoginSecret& secret);
