/*
 * Passes a request for a mail account's access token to a function table that a LazyModule
 * supplies.
 */
#include "platform/online_accounts.h"

#include "platform/keyring.h"
#include "platform/module.h"

namespace platform::online_accounts {
namespace {

LazyModule<const Functions*>& Module()
{
    static LazyModule<const Functions*> module{"wendlow-accounts.so", "WendlowOnlineAccounts"};
    return module;
}

}  // namespace

void UseLinkedFunctions(const Functions* functions) { Module().UseLinked(functions); }

Result AccessToken(const std::string& mailAddress, bool bWantToken, std::string& token, std::string& error)
{
    // Both tests come before Get, so that no module is loaded for them. An empty address returns
    // with error left as it was.
    if (mailAddress.empty() || !keyring::SessionBusReachable(error))
        return Result::Unavailable;
    const Functions* f = Module().Get(error);
    return f ? f->accessToken(mailAddress, bWantToken, token, error) : Result::Unavailable;
}

}  // namespace platform::online_accounts
