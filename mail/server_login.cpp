/*
 * Reads the login settings from the profile, finds the secret that belongs to them and hands both
 * to a session. CLoginSecret::Find has to run before PrepareLogin, which passes on whatever the
 * secret holds at that moment. The stored secret is wiped before each new search, after a password
 * source fails and when the object goes.
 */
#include "mail/server_login.h"

#include <vector>

#include "mail/oauth_grant.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/keyring.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/socket.h"
#include "res/settings.h"

namespace {
// A command that asks for a passphrase may wait for the user.
constexpr int PASSWORD_COMMAND_TIMEOUT_MS = 2 * 60 * 1000;
}

ServerSettings ServerSettings::FromProfile()
{
    ServerSettings s;
    s.strServer = settings::Read(settings::POST_SERVER);
    s.nSecurity = settings::Read(settings::SECURITY);
    s.strUser = settings::Read(settings::USER);
    s.strPasswordCommand = settings::Read(settings::PASSWORD_COMMAND);
    // Any other value of the setting means a password login.
    s.bOAuth2 = settings::Read(settings::LOGIN) == settings::LOGIN_OAUTH2;
    s.strTokenCommand = settings::Read(settings::TOKEN_COMMAND);
    s.strProvider = settings::Read(settings::PROVIDER);
    return s;
}

std::string KeyringAccountFor(const std::string& strUser, const std::string& strServer)
{
    std::string host;
    int port = 0;
    // The port is split off and dropped, so the account stays the same when only the port changes:
    // user "ann" on "host:587" gives "ann@host". A server text that cannot be split is used whole.
    if (!SplitPostServer(strServer, 25, host, port))
        host = strServer;
    return strUser + "@" + host;
}

std::string ServerSettings::KeyringAccount() const { return KeyringAccountFor(strUser, strServer); }

CLoginSecret::~CLoginSecret() { platform::WipeSecret(m_strPassword); }

BOOL CLoginSecret::Find(const ServerSettings& settings, std::string& strError, bool bFresh)
{
    platform::WipeSecret(m_strPassword);
    m_bOwnGrant = false;
    // Without encryption the session refuses a login before it connects; no
    // password is looked for then.
    if (!settings.NeedsPassword())
        return TRUE;
    // A token login ends in this branch either way; the Password Command, the keyring and the
    // terminal are not tried for it.
    if (settings.bOAuth2) {
        TokenSource source = TokenSource::GRANT;
        if (!FindAccessToken(settings, bFresh, m_strPassword, source, strError))
            return FALSE;
        m_bOwnGrant = source == TokenSource::GRANT;
        return TRUE;
    }
    const std::string account = settings.KeyringAccount();
    std::string why;
    // A command the user set is meant to be used: it is asked before the keyring.
    if (!settings.strPasswordCommand.empty()) {
        std::vector<std::string> words;
        if (!platform::SplitExecLine(settings.strPasswordCommand, words))
            why = "a quote is not closed";
        else if (platform::FirstLineOfCommand(words, m_strPassword, why, PASSWORD_COMMAND_TIMEOUT_MS))
            return TRUE;
        // A failed command ends the search without falling back to the keyring, and nothing it may
        // have left in the password is kept.
        platform::WipeSecret(m_strPassword);
        strError = "The Password Command for " + account + " gave no password: " + why + ".";
        return FALSE;
    }
    // Any result but Found, whatever the reason, leads on to the question on the terminal.
    if (platform::keyring::Read(KEYRING_SERVICE, account, m_strPassword, why) == platform::keyring::Result::Found)
        return TRUE;
    platform::WipeSecret(m_strPassword);
    // Standard input that is not a terminal may be carrying the message, so no question is asked
    // then.
    if (platform::IsConsoleMode() && platform::StdinIsTerminal()) {
        // An empty answer counts as no password.
        if (platform::AskSecretOnTerminal("Password for " + account + ":", m_strPassword) && !m_strPassword.empty())
            return TRUE;
        platform::WipeSecret(m_strPassword);
    }
    strError = "No password for " + account +
               " is stored. Enter it in the Options (Server Settings), or set \"Password Command\" in " +
               platform::profile::StorePath() + ".";
    return FALSE;
}

void PrepareLogin(CSmtpSession& session, const ServerSettings& settings, const CLoginSecret& secret)
{
    session.SetSecurity(settings.nSecurity);
    // Without encryption the user name still goes to the session, with an empty password, so that
    // the session can refuse the login. Under OAuth 2.0 the token travels in the password's place,
    // and the last argument says so.
    session.SetLogin(settings.strUser, settings.NeedsPassword() ? secret.Password() : "", settings.bOAuth2);
}
