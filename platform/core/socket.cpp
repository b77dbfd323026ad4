/*
 * Runs a blocking-style TCP client over a non-blocking descriptor: what cannot finish at once
 * waits in WaitFor, which keeps windows repainting. Create comes first, then Connect, then Send
 * and Receive; StartTls may follow Connect, and from then on data goes through m_tls. When one of
 * these calls fails, m_nLastError holds a WSA code. A time-out of 0 means no limit.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/core/socket_errno.h"
#include "platform/core/tls_channel.h"
#include "platform/wait.h"

namespace {

using Clock = std::chrono::steady_clock;

// 1 when fd is ready for events, 0 when the time-out (0: none) passed first, -1 on
// error; windows repaint meanwhile (platform/wait.h).
int WaitFor(int fd, short events, int timeoutMs) { return platform::WaitForDescriptor(fd, events, timeoutMs); }

}  // namespace

BOOL AfxSocketInit()
{
    // Probed once, on the first call; later calls return the stored answer. IPv6 is tried for a
    // machine without IPv4.
    static const BOOL ok = [] {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return FALSE;
        ::close(fd);
        return TRUE;
    }();
    return ok;
}

CSocket::CSocket() = default;

CSocket::~CSocket() { Close(); }

int CSocket::NewDescriptor(int family)
{
    int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_nLastError = platform::SocketErrorFromErrno(errno);
        return -1;
    }
    // The option is set here because Connect may replace the descriptor, and each new one starts
    // without it.
    if (m_bNoDelay) {
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return fd;
}

BOOL CSocket::Create()
{
    Close();
    // The family is known only once the address is resolved; Connect makes a
    // descriptor of the other family when it needs one.
    m_hSocket = NewDescriptor(AF_INET);
    m_nFamily = AF_INET;
    if (m_hSocket < 0) {
        m_hSocket = NewDescriptor(AF_INET6);
        m_nFamily = AF_INET6;
    }
    // Stays TRUE after a failed Connect that closed the descriptor, so Connect can be called again
    // and makes a new one.
    m_bCreated = m_hSocket >= 0;
    return m_bCreated;
}

BOOL CSocket::Connect(const char* host, UINT port)
{
    if (!m_bCreated) {
        m_nLastError = WSAENOTSOCK;
        return FALSE;
    }
    if (!host || !*host || port == 0 || port > 65535) {
        m_nLastError = WSAEINVAL;
        return FALSE;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    if (::getaddrinfo(host, service.c_str(), &hints, &list) != 0 || !list) {
        m_nLastError = WSAHOST_NOT_FOUND;
        return FALSE;
    }

    // One deadline for all addresses, set after the name is resolved: with 5000 ms, a first
    // address refused after 3000 leaves the second 2000.
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_nConnectTimeout);
    BOOL connected = FALSE;
    for (addrinfo* ai = list; ai && !connected; ai = ai->ai_next) {
        int left = 0;
        if (m_nConnectTimeout > 0) {
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // Must stop here and not pass a 0 on, which WaitFor would take as no limit.
            if (ms <= 0) {
                m_nLastError = WSAETIMEDOUT;
                break;
            }
            left = static_cast<int>(ms);
        }
        if (m_hSocket < 0 || m_nFamily != ai->ai_family) {
            if (m_hSocket >= 0)
                ::close(m_hSocket);
            m_hSocket = NewDescriptor(ai->ai_family);
            m_nFamily = ai->ai_family;
            if (m_hSocket < 0)
                continue;
        }
        if (::connect(m_hSocket, ai->ai_addr, ai->ai_addrlen) == 0) {
            connected = TRUE;
            break;
        }
        if (errno == EINPROGRESS || errno == EINTR) {
            // Writable only means the attempt has ended; SO_ERROR tells whether it worked.
            int w = WaitFor(m_hSocket, POLLOUT, left);
            int err = 0;
            socklen_t len = sizeof err;
            if (w == 1 && ::getsockopt(m_hSocket, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
                connected = TRUE;
                break;
            }
            m_nLastError = w == 0 ? WSAETIMEDOUT : platform::SocketErrorFromErrno(err ? err : errno);
        } else {
            m_nLastError = platform::SocketErrorFromErrno(errno);
        }
        // A descriptor whose connect failed cannot be used again.
        ::close(m_hSocket);
        m_hSocket = -1;
        // The remaining time is shared, so a time-out ends the search; other errors go on to the
        // next address.
        if (m_nLastError == WSAETIMEDOUT)
            break;
    }
    ::freeaddrinfo(list);
    return connected;
}

// Without TLS, returns len once everything is handed to the kernel, or SOCKET_ERROR, even when a
// part has gone out already. Each wait gets the full time-out, so it limits a stall and not the
// whole call.
int CSocket::Send(const void* buf, int len, int)
{
    if (m_hSocket < 0) {
        m_nLastError = WSAENOTSOCK;
        return SOCKET_ERROR;
    }
    const char* p = static_cast<const char*>(buf);
    if (m_tls)
        return m_tls->Send(p, len, m_nSendTimeout, m_nLastError);
    int sent = 0;
    while (sent < len) {
        // MSG_NOSIGNAL turns a broken connection into EPIPE; without it SIGPIPE would by default
        // end the process.
        ssize_t n = ::send(m_hSocket, p + sent, static_cast<size_t>(len - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            int w = WaitFor(m_hSocket, POLLOUT, m_nSendTimeout);
            if (w == 1)
                continue;
            m_nLastError = w == 0 ? WSAETIMEDOUT : platform::SocketErrorFromErrno(errno);
            return SOCKET_ERROR;
        }
        m_nLastError = platform::SocketErrorFromErrno(n < 0 ? errno : EPIPE);
        return SOCKET_ERROR;
    }
    return len;
}

// Without TLS, returns as soon as something is there, which may be less than len; 0 means that the
// peer has closed its side. Callers that need a fixed size must loop.
int CSocket::Receive(void* buf, int len, int)
{
    if (m_hSocket < 0) {
        m_nLastError = WSAENOTSOCK;
        return SOCKET_ERROR;
    }
    if (m_tls)
        return m_tls->Receive(buf, len, m_nReceiveTimeout, m_nLastError);
    for (;;) {
        int w = WaitFor(m_hSocket, POLLIN, m_nReceiveTimeout);
        if (w != 1) {
            m_nLastError = w == 0 ? WSAETIMEDOUT : platform::SocketErrorFromErrno(errno);
            return SOCKET_ERROR;
        }
        ssize_t n = ::recv(m_hSocket, buf, static_cast<size_t>(len), 0);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
            continue;
        m_nLastError = platform::SocketErrorFromErrno(errno);
        return SOCKET_ERROR;
    }
}

// Needs an open descriptor and is refused once m_tls is set. Send and Receive choose their path by
// m_tls, which stays empty on failure, so the caller must heed the result.
BOOL CSocket::StartTls(const char* host)
{
    m_strTlsError.clear();
    if (m_hSocket < 0 || m_tls) {
        m_nLastError = m_hSocket < 0 ? WSAENOTSOCK : WSAEINVAL;
        return FALSE;
    }
    m_tls = platform::TlsChannel::Start(m_hSocket, host, m_nReceiveTimeout, m_nLastError, m_strTlsError);
    return m_tls != nullptr;
}

BOOL CSocket::HasInput() const
{
    if (m_hSocket < 0)
        return FALSE;
    if (m_tls)
        return m_tls->HasInput();
    char c;
    // MSG_PEEK leaves the byte for Receive. A closed connection gives 0 and one with nothing
    // waiting gives -1, so both read as no input.
    return ::recv(m_hSocket, &c, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

void CSocket::Close()
{
    // Goes first, since that message needs the descriptor still open.
    m_tls.reset();  // with its close_notify
    if (m_hSocket >= 0)
        ::close(m_hSocket);
    m_hSocket = -1;
    m_bCreated = FALSE;
}

BOOL CSocket::SetNoDelay(BOOL bNoDelay)
{
    m_bNoDelay = bNoDelay;
    // Without a descriptor the setting is only remembered, for NewDescriptor to apply.
    if (m_hSocket < 0)
        return TRUE;
    int v = bNoDelay ? 1 : 0;
    return ::setsockopt(m_hSocket, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) == 0;
}

BOOL CSocket::GetNoDelay() const
{
    int v = 0;
    socklen_t len = sizeof v;
    return m_hSocket >= 0 && ::getsockopt(m_hSocket, IPPROTO_TCP, TCP_NODELAY, &v, &len) == 0 && v != 0;
}

BOOL CSocket::GetSockName(std::string& address, UINT& port) const
{
    // Room for either family; address and port are written only on success.
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (m_hSocket < 0 || ::getsockname(m_hSocket, reinterpret_cast<sockaddr*>(&ss), &len) != 0)
        return FALSE;
    char text[INET6_ADDRSTRLEN] = {};
    if (ss.ss_family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&ss);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
    } else if (ss.ss_family == AF_INET6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&ss);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        port = ntohs(in6->sin6_port);
    } else {
        return FALSE;
    }
    address = text;
    return TRUE;
}
