// What the real mail servers a test starts (Postfix, Dovecot) have in common: a free
// port on 127.0.0.1 to give them, and a wait until they answer there.
#pragma once

#include <chrono>
#include <poll.h>

namespace testenv {

// A port on 127.0.0.1 that nothing listens on now, for a server to bind later;
// outside the kernel's range for port 0 where the machine leaves room. 0 when none
// can be had.
int FreeLoopbackPort();
// Whether something accepts connections on 127.0.0.1:port.
bool Answers(int port);

// Waits, a few milliseconds at a time, until done() holds or the time is up.
template <class Done>
bool WaitUntil(Done done, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        ::poll(nullptr, 0, 20);
    }
    return true;
}

}  // namespace testenv
