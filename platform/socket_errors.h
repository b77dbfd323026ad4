// The socket's results: SOCKET_ERROR, and the reasons GetLastError() keeps.
#pragma once

constexpr int SOCKET_ERROR = -1;

// Reasons kept by GetLastError().
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAHOST_NOT_FOUND = 11001;
// TLS: the peer's certificate was not trusted for the host; the handshake failed.
constexpr int SOCKET_ETLSCERT = 20001;
constexpr int SOCKET_ETLS = 20002;
