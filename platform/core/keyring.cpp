#include "platform/keyring.h"

#include "platform/module.h"

namespace platform::keyring {
namespace {

const Functions* g_linked = nullptr;

// Loaded once, at the first use, so that a send without a login maps none of it.
const Functions* Module(std::string& error)
{
    if (g_linked)
        return g_linked;
    static std::string why;
    static const Functions* functions = [] {
        using Entry = const Functions* (*)();
        auto entry = reinterpret_cast<Entry>(LoadProgramModule("wendlow-keyring.so", "WendlowKeyring", why));
        return entry ? entry() : nullptr;
    }();
    if (!functions)
        error = why;
    return functions;
}

}  // namespace

void UseLinkedFunctions(const Functions* functions) { g_linked = functions; }

Result Read(const std::string& service, const std::string& account, std::string& secret, std::string& error)
{
    const Functions* f = Module(error);
    return f ? f->read(service, account, secret, error) : Result::Unavailable;
}

bool Write(const std::string& service, const std::string& account, const std::string& secret, std::string& error)
{
    const Functions* f = Module(error);
    return f && f->write(service, account, secret, error);
}

bool Remove(const std::string& service, const std::string& account, std::string& error)
{
    const Functions* f = Module(error);
    return f && f->remove(service, account, error);
}

}  // namespace platform::keyring
