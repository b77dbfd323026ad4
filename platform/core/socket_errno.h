// A failed system call's errno as the reason the socket keeps (platform/socket_errors.h).
#pragma once

#include <cerrno>

#include "platform/socket_errors.h"

namespace platform {
// The reason for a failed system call's errno.
constexpr int SocketErrorFromErrno(int e)
{
    switch (e) {
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ECONNRESET:
    case EPIPE:
    case ECONNABORTED: return WSAECONNRESET;
    case EHOSTUNREACH:
    case ENETUNREACH: return WSAEHOSTUNREACH;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case EINVAL: return WSAEINVAL;
    default: return WSAENETDOWN;
    }
}
}  // namespace platform
