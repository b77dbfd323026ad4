// One resident program per user session: it owns a name on the session bus, and a
// later start asks it, over that name, to open its composer instead of starting
// another one. Without a session bus every start is on its own, as before.
#pragma once

#include <functional>
#include <string>

#include "platform/types.h"

namespace platform {

enum class InstanceRole {
    Owner,  // this process now owns the name
    Other,  // another process owns it
    Alone,  // there is no session bus to ask
};

// Asks for the bus name. As its owner, onCompose runs on the user-interface thread
// each time a later start calls the name's Compose method.
InstanceRole ClaimInstance(const std::string& busName, std::function<void()> onCompose);

// Calls Compose on the owner of the name; FALSE when nobody answered.
BOOL AskInstanceToCompose(const std::string& busName);

}  // namespace platform
