// What a front end that shows a send as it goes hands the send: where it is, and
// whether the user has given it up. Both may be empty.
#pragma once

#include <functional>

struct SendWatch {
    enum Phase { CONNECTING, SENDING };
    // CONNECTING once before the connection; SENDING as the message data goes, with
    // the bytes sent so far and the message's whole size.
    std::function<void(Phase phase, unsigned long long nSent, unsigned long long nTotal)> progress;
    // Asked between pieces of the message and while the send waits; once it holds,
    // the connection drops before the end of the data, so the server keeps nothing.
    std::function<bool()> cancelled;
};
