/*
 * Supplies random bytes, the machine's name and the wiping of secrets. GetHostFqdn works the name
 * out once and keeps it for the run; GetFullHostName builds on it and succeeds only if the name
 * has a dot.
 */
#include "platform/host.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <string.h>
#include <sys/random.h>
#include <unistd.h>

#include "platform/socket.h"

namespace platform {

bool GetRandomBytes(void* p, std::size_t n)
{
    auto* out = static_cast<unsigned char*>(p);
    while (n > 0) {
        // May deliver fewer bytes than asked for, hence the loop. After a failure the buffer may
        // be partly filled and must not be used.
        ssize_t got = ::getrandom(out, n, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        out += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

std::string GetHostFqdn()
{
    static const std::string fqdn = [] {
        // Zeroed and filled to one byte less than its size, so the name ends in a NUL even if it
        // was cut off.
        char name[256] = {};
        if (::gethostname(name, sizeof name - 1) != 0 || !name[0])
            return std::string("localhost");
        std::string result = name;
        if (result.find('.') != std::string::npos)
            return result;
        addrinfo hints{};
        hints.ai_flags = AI_CANONNAME;
        addrinfo* list = nullptr;
        // Asks the resolver, so the first call can wait on the network. If it fails, the bare host
        // name stands.
        if (::getaddrinfo(name, nullptr, &hints, &list) == 0) {
            // A name without a dot ("localhost") says no more than the host name.
            if (list && list->ai_canonname && std::strchr(list->ai_canonname, '.'))
                result = list->ai_canonname;
            ::freeaddrinfo(list);
        }
        return result;
    }();
    return fqdn;
}

int GetHostName(char* name, int namelen)
{
    if (!name || namelen <= 0 || ::gethostname(name, static_cast<size_t>(namelen)) != 0)
        return SOCKET_ERROR;
    // gethostname need not end a name that just fills the buffer.
    name[namelen - 1] = '\0';
    return 0;
}

BOOL GetFullHostName(std::string& name)
{
    std::string fqdn = GetHostFqdn();
    if (fqdn.find('.') == std::string::npos)
        return FALSE;
    name = fqdn;
    return TRUE;
}

void WipeSecret(std::string& secret)
{
    // explicit_bzero is never dropped as a dead store. Also the bytes past the end
    // that an earlier, longer value may have left.
    if (!secret.empty())
        explicit_bzero(secret.data(), secret.size());
    if (secret.capacity() > secret.size())
        explicit_bzero(secret.data() + secret.size(), secret.capacity() - secret.size());
    // Comes last, because the wiping above needs the old size.
    secret.clear();
}

}  // namespace platform
