/*
 * Forwards keyring calls to a table of functions from a separate module. Each call asks the shared
 * LazyModule for the table and passes error along for the reason. Without a table, Read answers
 * Unavailable, while Write and Remove return a plain false.
 */
#include "platform/keyring.h"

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

void UseLinkedFunctions(const Functions* functions) { Module().UseLinked(functions); }

Result Read(const std::string& service, const std::string& account, std::string& secret, std::string& error)
{
    const Functions* f = Module().Get(error);
    return f ? f->read(service, account, secret, error) : Result::Unavailable;
}

bool Write(const std::string& service, const std::string& account, const std::string& secret, std::string& error)
{
    const Functions* f = Module().Get(error);
    return f && f->write(service, account, secret, error);
}

bool Remove(const std::string& service, const std::string& account, std::string& error)
{
    const Functions* f = Module().Get(error);
    return f && f->remove(service, account, error);
}

}  // namespace platform::keyring
