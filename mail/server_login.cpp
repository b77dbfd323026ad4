#include "mail/server_login.h"

#include <vector>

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

CServerSettings CServerSettings::FromProfile()
{
    CServerSettings s;
    s.strServer = settings::Read(settings::POST_SERVER);
    s.nSecurity = settings::Read(settings::SECURITY);
    s.strUser = settings::Read(settings::USER);
    s.strPasswordCommand = settings::Read(settings::PASSWORD_COMMAND);
    return s;
}

std::string KeyringAccountFor(const std::string& strUser, const std::string& strServer)
{
    std::string host;
    int port = 0;
    if (!SplitPostServer(strServer, 25, host, port))
        host = strServer;
    return strUser + "@" + host;
}

std::string CServerSettings::KeyringAccount() const { return KeyringAccountFor(strUser, strServer); }

BOOL PrepareLogin(CSmtpSession& session, const CServerSettings& settings, std::string& strError)
{
    session.SetSecurity(settings.nSecurity);
    // Without encryption the session refuses a login before it connects; no
    // password is looked for then.
    if (settings.strUser.empty() || settings.nSecurity == SMTP_SECURITY_NONE) {
        session.SetLogin(settings.strUser, "");
        return TRUE;
    }
    const std::string account = settings.KeyringAccount();
    std::string password, why;
    if (platform::keyring::Read(KEYRING_SERVICE, account, password, why) == platform::keyring::Result::Found) {
        session.SetLogin(settings.strUser, password);
        platform::WipeSecret(password);
        return TRUE;
    }
    if (!settings.strPasswordCommand.empty()) {
        std::vector<std::string> words;
        why.clear();
        if (!platform::SplitExecLine(settings.strPasswordCommand, words))
            why = "a quote is not closed";
        else if (platform::FirstLineOfCommand(words, password, why, PASSWORD_COMMAND_TIMEOUT_MS)) {
            session.SetLogin(settings.strUser, password);
            platform::WipeSecret(password);
            return TRUE;
        }
        strError = "The Password Command for " + account + " gave no password: " + why + ".";
        return FALSE;
    }
    if (platform::IsConsoleMode() && platform::StdinIsTerminal()) {
        if (platform::AskSecretOnTerminal("Password for " + account + ":", password) && !password.empty()) {
            session.SetLogin(settings.strUser, password);
            platform::WipeSecret(password);
            return TRUE;
        }
        platform::WipeSecret(password);
    }
    strError = "No password for " + account +
               " is stored. Enter it in the Options (Server Settings), or set \"Password Command\" in " +
               platform::profile::StorePath() + ".";
    return FALSE;
}
