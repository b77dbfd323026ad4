/*
 * Builds a Message-ID from the clock, random bits and the host name.
 */
#include "mail/message_id.h"

#include <chrono>
#include <cstdio>
#include <random>

#include "platform/socket.h"

std::string MakeMessageId()
{
    char host[256] = {};
    if (platform::GetHostName(host, sizeof host) != 0 || !host[0])
        std::snprintf(host, sizeof host, "localhost");
    // Time and 64 random bits: two messages made in the same microsecond still differ.
    auto now = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
    std::random_device rd;
    unsigned long long r = (static_cast<unsigned long long>(rd()) << 32) ^ rd();
    // Two numbers of at most 16 digits, a host name of up to 255 characters and 4 marks make 291,
    // so nothing is cut.
    char text[400];
    std::snprintf(text, sizeof text, "<%llx.%016llx@%s>", static_cast<unsigned long long>(now.count()), r, host);
    return text;
}
