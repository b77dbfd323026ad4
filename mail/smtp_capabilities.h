// What a server said of itself in its EHLO reply.
#pragma once

#include <string>
#include <vector>

struct SmtpCapabilities {
    // EHLO was answered: what is missing below is known not to be offered. After a
    // plain HELO nothing is known.
    bool bExtended = false;
    bool bStartTls = false;
    bool b8BitMime = false;
    bool bPipelining = false;  // RFC 2920
    bool bDsn = false;         // RFC 3461
    // The login mechanisms it names after AUTH, upper case.
    std::vector<std::string> authMechanisms;
    unsigned long long nSize = 0;  // SIZE's limit; 0 when none is announced

    bool Offers(const std::string& mechanism) const
    {
        for (const std::string& m : authMechanisms)
            if (m == mechanism)
                return true;
        return false;
    }
};
