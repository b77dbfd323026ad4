#include "platform/host.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <sys/random.h>
#include <unistd.h>

namespace platform {

bool GetRandomBytes(void* p, std::size_t n)
{
    auto* out = static_cast<unsigned char*>(p);
    while (n > 0) {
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
        char name[256] = {};
        if (::gethostname(name, sizeof name - 1) != 0 || !name[0])
            return std::string("localhost");
        std::string result = name;
        if (result.find('.') != std::string::npos)
            return result;
        addrinfo hints{};
        hints.ai_flags = AI_CANONNAME;
        addrinfo* list = nullptr;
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

}  // namespace platform
