// What the system says about this host: random bytes and the host's own name; and
// wiping secrets from memory.
#pragma once

#include <cstddef>
#include <string>

#include "platform/types.h"

namespace platform {
// n bytes from the kernel's random source (getrandom); FALSE only when it has none.
bool GetRandomBytes(void* p, std::size_t n);
// The host's fully qualified name: the host name when it has a dot, else the name the
// resolver gives for it, else the bare host name; "localhost" when there is none.
// Looked up once per process.
std::string GetHostFqdn();
// The local host name, NUL-terminated, into a buffer of namelen bytes; 0 on
// success, SOCKET_ERROR otherwise.
int GetHostName(char* name, int namelen);
// The local host's fully qualified name (one with a dot), through the resolver when
// the host name itself has none; FALSE when there is none.
BOOL GetFullHostName(std::string& name);
// Overwrites a secret's bytes before its memory goes back, where the compiler
// cannot leave the writes out; the string is empty afterwards.
void WipeSecret(std::string& secret);
}  // namespace platform
