#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/wait.h"

namespace {

using Clock = std::chrono::steady_clock;

int ErrorFromErrno(int e)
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

Clock::time_point g_lastPump;

// Runs the wait pump when a slice has passed since it last ran, so that windows
// repaint also while a long transfer never has to wait a whole slice.
void PumpIfDue()
{
    auto now = Clock::now();
    if (now - g_lastPump >= std::chrono::milliseconds(platform::WAIT_SLICE_MS)) {
        g_lastPump = now;
        platform::PumpWhileWaiting();
    }
}

// 1 when fd is ready for events, 0 when the time-out (0: none) passed first, -1 on
// error. With a wait pump installed the wait is cut into slices and the pump runs
// between them.
int WaitFor(int fd, short events, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int slice = -1;
        if (timeoutMs > 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return 0;
            // Round up so that a wait never ends before its deadline.
            slice = static_cast<int>(left) + 1;
        }
        if (platform::HasWaitPump() && (slice < 0 || slice > platform::WAIT_SLICE_MS))
            slice = platform::WAIT_SLICE_MS;
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, slice);
        if (r > 0) {
            if (platform::HasWaitPump())
                PumpIfDue();
            return 1;
        }
        if (r < 0 && errno != EINTR)
            return -1;
        if (r == 0) {
            g_lastPump = Clock::now();
            platform::PumpWhileWaiting();
        }
    }
}

}  // namespace

BOOL AfxSocketInit()
{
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
        m_nLastError = ErrorFromErrno(errno);
        return -1;
    }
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

    const auto deadline = Clock::now() + std::chrono::milliseconds(m_nConnectTimeout);
    BOOL connected = FALSE;
    for (addrinfo* ai = list; ai && !connected; ai = ai->ai_next) {
        int left = 0;
        if (m_nConnectTimeout > 0) {
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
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
            int w = WaitFor(m_hSocket, POLLOUT, left);
            int err = 0;
            socklen_t len = sizeof err;
            if (w == 1 && ::getsockopt(m_hSocket, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
                connected = TRUE;
                break;
            }
            m_nLastError = w == 0 ? WSAETIMEDOUT : ErrorFromErrno(err ? err : errno);
        } else {
            m_nLastError = ErrorFromErrno(errno);
        }
        // A descriptor whose connect failed cannot be used again.
        ::close(m_hSocket);
        m_hSocket = -1;
        if (m_nLastError == WSAETIMEDOUT)
            break;
    }
    ::freeaddrinfo(list);
    return connected;
}

int CSocket::Send(const void* buf, int len, int)
{
    if (m_hSocket < 0) {
        m_nLastError = WSAENOTSOCK;
        return SOCKET_ERROR;
    }
    const char* p = static_cast<const char*>(buf);
    int sent = 0;
    while (sent < len) {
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
            m_nLastError = w == 0 ? WSAETIMEDOUT : ErrorFromErrno(errno);
            return SOCKET_ERROR;
        }
        m_nLastError = ErrorFromErrno(n < 0 ? errno : EPIPE);
        return SOCKET_ERROR;
    }
    return len;
}

int CSocket::Receive(void* buf, int len, int)
{
    if (m_hSocket < 0) {
        m_nLastError = WSAENOTSOCK;
        return SOCKET_ERROR;
    }
    for (;;) {
        int w = WaitFor(m_hSocket, POLLIN, m_nReceiveTimeout);
        if (w != 1) {
            m_nLastError = w == 0 ? WSAETIMEDOUT : ErrorFromErrno(errno);
            return SOCKET_ERROR;
        }
        ssize_t n = ::recv(m_hSocket, buf, static_cast<size_t>(len), 0);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
            continue;
        m_nLastError = ErrorFromErrno(errno);
        return SOCKET_ERROR;
    }
}

void CSocket::Close()
{
    if (m_hSocket >= 0)
        ::close(m_hSocket);
    m_hSocket = -1;
    m_bCreated = FALSE;
}

BOOL CSocket::SetNoDelay(BOOL bNoDelay)
{
    m_bNoDelay = bNoDelay;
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

namespace platform {
int GetHostName(char* name, int namelen)
{
    if (!name || namelen <= 0 || ::gethostname(name, static_cast<size_t>(namelen)) != 0)
        return SOCKET_ERROR;
    name[namelen - 1] = '\0';
    return 0;
}
}  // namespace platform
