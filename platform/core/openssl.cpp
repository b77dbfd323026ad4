// The table is filled under the functions' own names, which the header otherwise
// turns into table calls.
#define WENDLOW_OPENSSL_TABLE_ONLY
#include "platform/core/openssl.h"

#include <dlfcn.h>

namespace platform::openssl {

Functions g_ssl{};

bool Load(std::string& error)
{
    static std::string why;
    static const bool loaded = [] {
        // libssl brings libcrypto; the handle finds the functions of both.
        void* ssl = ::dlopen("libssl.so.3", RTLD_LAZY | RTLD_LOCAL);
        if (!ssl) {
            const char* e = ::dlerror();
            why = e ? e : "libssl.so.3 cannot be loaded";
            return false;
        }
        Functions f{};
#define WENDLOW_OPENSSL_LOOKUP(name)                                                  \
    f.name = reinterpret_cast<decltype(f.name)>(::dlsym(ssl, #name));                 \
    if (!f.name) {                                                                    \
        why = "libssl.so.3 has no " #name;                                            \
        return false;                                                                 \
    }
        WENDLOW_OPENSSL_FUNCTIONS(WENDLOW_OPENSSL_LOOKUP)
#undef WENDLOW_OPENSSL_LOOKUP
        g_ssl = f;
        return true;
    }();
    if (!loaded)
        error = why;
    return loaded;
}

}  // namespace platform::openssl
