#include "platform/keyring.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "platform/module.h"

namespace platform::keyring {
namespace {

// Loaded at the first use, so that a send without a login maps none of it.
LazyModule<const Functions*>& Module()
{
    // Local to the function, so it is constructed at the first call, whichever function makes it.
    static LazyModule<const Functions*> module{"wendlow-keyring.so", "WendlowKeyring"};
    return module;
}

}  // namespace

// Without a session bus no keyring can answer, and loading the module (Qt, D-Bus,
// GLib) would only cost time and memory to learn that.
bool SessionBusReachable(std::string& error)
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (runtime && *runtime && ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
        return true;
    error = "there is no session bus";
    return false;
}

void UseLinkedFunctions(const Functions* functions) { Module().UseLinked(functions); }

Result Read(const std::string& service, const std::string& account, std::string& secret, std::string& error)
{
    if (!SessionBusReachable(error))
        return Result::Unavailable;
    const Functions* f = Module().Get(error);
    return f ? f->read(service, account, secret, error) : Result::Unavailable;
}

bool Write(const std::string& service, const std::string& account, const std::string& secret, std::string& error)
{
    if (!SessionBusReachable(error))
        return false;
    const Functions* f = Module().Get(error);
    return f && f->write(service, account, secret, error);
}

bool Remove(const std::string& service, const std::string& account, std::string& error)
{
    if (!SessionBusReachable(error))
        return false;
    const Functions* f = Module().Get(error);
    return f && f->remove(service, account, error);
}

}  // namespace platform::keyring
