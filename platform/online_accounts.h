// The desktop's online accounts (GNOME Online Accounts over D-Bus): an access token
// for a mail address that an account there holds. Nothing is registered with them
// and nothing of theirs is stored.
#pragma once

#include <string>

namespace platform::online_accounts {

enum class Result {
    Found,
    NoAccount,    // they answered: no account with OAuth 2.0 for that address
    Unavailable,  // nobody answered (no session bus, not running), or the account failed
};

// With bWantToken FALSE only whether such an account is there; token is then left
// empty. error gets the reason when the result is not Found.
Result AccessToken(const std::string& mailAddress, bool bWantToken, std::string& token, std::string& error);

// What the module (loaded at the first call) offers.
struct Functions {
    Result (*accessToken)(const std::string& mailAddress, bool bWantToken, std::string& token, std::string& error);
};
void UseLinkedFunctions(const Functions* functions);

}  // namespace platform::online_accounts

// The online accounts module's entry.
extern "C" const platform::online_accounts::Functions* WendlowOnlineAccounts();
