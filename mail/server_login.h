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
    bool bOAuth2 = false;                // Login=OAuth2: an access token, no password
    std::string strTokenCommand;
    std::string strProvider;             // "Microsoft", "Google" or "Other"

    static ServerSettings FromProfile();
    int DefaultPort() const { return SmtpDefaultPort(nSecurity); }
    // "USER@HOST", the host without its port.
    std::string KeyringAccount() const;
    // A login is asked for and can be made (it needs encryption).
    bool NeedsPassword() const { return !strUser.empty() && nSecurity != SMTP_SECURITY_NONE; }
};

// The account under which the keyring keeps the password for user on server.
std::string KeyringAccountFor(const std::string& strUser, const std::string& strServer);

// The login's password (or, under OAuth 2.0, its access token), found once and
// wiped with the object.
class CLoginSecret {
public:
    CLoginSecret() = default;
    ~CLoginSecret();
    CLoginSecret(const CLoginSecret&) = delete;
    CLoginSecret& operator=(const CLoginSecret&) = delete;

    // FALSE, with the text to show, when a login is needed and no password can be
    // found. Nothing is looked for when the settings need no password. Under OAuth
    // 2.0 with bFresh, Wendlow's own grant is refreshed even when the token it holds
    // has not expired yet.
    BOOL Find(const ServerSettings& settings, std::string& strError, bool bFresh = false);
    const std::string& Password() const { return m_strPassword; }
    // The token came from Wendlow's own grant, which a refresh may mend.
    bool FromOwnGrant() const { return m_bOwnGrant; }

private:
    std::string m_strPassword;
    bool m_bOwnGrant = false;
};

// Makes session ready for the settings: security and login.
void PrepareLogin(CSmtpSession& session, const ServerSettings& settings, const CLoginSecret& secret);
