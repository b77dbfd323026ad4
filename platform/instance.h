// One resident program per user session: it owns a name on the session bus, and a
// later start asks it, over that name, to open its composer instead of starting
// another one. Without a session bus every start is on its own, as before.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace platform {

enum class InstanceRole {
    Owner,  // this process now owns the name
    Other,  // another process owns it
    Alone,  // there is no session bus to ask
};

// Asks for the bus name. As its owner, onCompose runs on the user-interface thread
// each time a later start calls the name's Compose method (with no words) or
// ComposeWith (with the words of its command line).
InstanceRole ClaimInstance(const std::string& busName, std::function<void(const std::vector<std::string>&)> onCompose);

// Calls Compose on the owner of the name, or ComposeWith when there are words;
// FALSE when nobody answered.
BOOL AskInstanceToCompose(const std::string& busName, const std::vector<std::string>& words = {});

}  // namespace platform
