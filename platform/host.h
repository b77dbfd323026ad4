// What the system says about this host: random bytes and the host's own name.
#pragma once

#include <cstddef>
#include <string>

namespace platform {
// n bytes from the kernel's random source (getrandom); FALSE only when it has none.
bool GetRandomBytes(void* p, std::size_t n);
// The host's fully qualified name: the host name when it has a dot, else the name the
// resolver gives for it, else the bare host name; "localhost" when there is none.
// Looked up once per process.
std::string GetHostFqdn();
}  // namespace platform
