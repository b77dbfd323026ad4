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

#include "platform/core/openssl.h"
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

// 1 when fd is ready for events, 0 when the time-out (0: none) passed first, -1 on
// error; windows repaint meanwhile (platform/wait.h).
int WaitFor(int fd, short events, int timeoutMs) { return platform::WaitForDescriptor(fd, events, timeoutMs); }

// Milliseconds left until deadline, rounded up so that no wait ends early; -1 once
// it has passed.
int MsUntil(Clock::time_point deadline)
{
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return -1;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// The reason at the end of OpenSSL's error queue, in its own words.
std::string OpenSslReason(const char* fallback)
{
    unsigned long e = ERR_peek_last_error();
    const char* r = e ? ERR_reason_error_string(e) : nullptr;
    return r ? r : fallback;
}

bool IsAddressLiteral(const char* host)
{
    unsigned char buf[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host, buf) == 1 || ::inet_pton(AF_INET6, host, buf) == 1;
}

}  // namespace

struct CSocket::Tls {
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    ~Tls()
    {
        if (ssl)
            SSL_free(ssl);
        if (ctx)
            SSL_CTX_free(ctx);
    }
};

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
    if (m_tls)
        return TlsSend(p, len);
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
    if (m_tls)
        return TlsReceive(buf, len);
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

BOOL CSocket::StartTls(const char* host)
{
    m_strTlsError.clear();
    if (m_hSocket < 0 || m_tls) {
        m_nLastError = m_hSocket < 0 ? WSAENOTSOCK : WSAEINVAL;
        return FALSE;
    }
    auto fail = [this](int error, const std::string& reason) {
        m_nLastError = error;
        m_strTlsError = reason;
        m_tls.reset();
        ERR_clear_error();
        return FALSE;
    };
    std::string why;
    if (!platform::openssl::Load(why)) {
        m_nLastError = SOCKET_ETLS;
        m_strTlsError = why;
        return FALSE;
    }
    ERR_clear_error();
    m_tls = std::make_unique<Tls>();
    Tls& t = *m_tls;
    t.ctx = SSL_CTX_new(TLS_client_method());
    if (!t.ctx)
        return fail(SOCKET_ETLS, OpenSslReason("no TLS context"));
    SSL_CTX_set_min_proto_version(t.ctx, TLS1_2_VERSION);
    // A server that drops the connection without close_notify reads as closed, as
    // a plain connection does.
    SSL_CTX_set_options(t.ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_mode(t.ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_verify(t.ctx, SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_set_default_verify_paths(t.ctx) != 1)
        return fail(SOCKET_ETLS, OpenSslReason("the system's trust store cannot be read"));
    t.ssl = SSL_new(t.ctx);
    if (!t.ssl || SSL_set_fd(t.ssl, m_hSocket) != 1)
        return fail(SOCKET_ETLS, OpenSslReason("no TLS session"));
    X509_VERIFY_PARAM* param = SSL_get0_param(t.ssl);
    if (IsAddressLiteral(host)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(param, host) != 1)
            return fail(SOCKET_ETLS, "bad address");
    } else {
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (SSL_set1_host(t.ssl, host) != 1 || SSL_set_tlsext_host_name(t.ssl, host) != 1)
            return fail(SOCKET_ETLS, "bad host name");
    }

    const auto deadline = Clock::now() + std::chrono::milliseconds(m_nReceiveTimeout);
    for (;;) {
        ERR_clear_error();
        int r = SSL_connect(t.ssl);
        const int savedErrno = errno;
        if (r == 1)
            return TRUE;
        int e = SSL_get_error(t.ssl, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            int left = m_nReceiveTimeout > 0 ? MsUntil(deadline) : 0;
            if (left < 0)
                return fail(WSAETIMEDOUT, "no answer in time");
            int w = WaitFor(m_hSocket, e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, left);
            if (w == 0)
                return fail(WSAETIMEDOUT, "no answer in time");
            if (w < 0)
                return fail(ErrorFromErrno(errno), "connection error");
            continue;
        }
        long verify = SSL_get_verify_result(t.ssl);
        if (verify != X509_V_OK)
            return fail(SOCKET_ETLSCERT, X509_verify_cert_error_string(verify));
        if (e == SSL_ERROR_SYSCALL || e == SSL_ERROR_ZERO_RETURN)
            return fail(savedErrno ? ErrorFromErrno(savedErrno) : WSAECONNRESET,
                        ERR_peek_last_error() ? OpenSslReason("") : "the server closed the connection");
        return fail(SOCKET_ETLS, OpenSslReason("unknown failure"));
    }
}

int CSocket::TlsSend(const char* p, int len)
{
    int sent = 0;
    while (sent < len) {
        ERR_clear_error();
        int n = SSL_write(m_tls->ssl, p + sent, len - sent);
        const int savedErrno = errno;
        if (n > 0) {
            sent += n;
            continue;
        }
        int e = SSL_get_error(m_tls->ssl, n);
        if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) {
            int w = WaitFor(m_hSocket, e == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN, m_nSendTimeout);
            if (w == 1)
                continue;
            m_nLastError = w == 0 ? WSAETIMEDOUT : ErrorFromErrno(errno);
            return SOCKET_ERROR;
        }
        m_nLastError = e == SSL_ERROR_SYSCALL && savedErrno ? ErrorFromErrno(savedErrno) : WSAECONNRESET;
        return SOCKET_ERROR;
    }
    return len;
}

int CSocket::TlsReceive(void* buf, int len)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_nReceiveTimeout);
    for (;;) {
        ERR_clear_error();
        int n = SSL_read(m_tls->ssl, buf, len);
        const int savedErrno = errno;
        if (n > 0)
            return n;
        int e = SSL_get_error(m_tls->ssl, n);
        if (e == SSL_ERROR_ZERO_RETURN || (e == SSL_ERROR_SYSCALL && savedErrno == 0))
            return 0;
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
            m_nLastError = e == SSL_ERROR_SYSCALL ? ErrorFromErrno(savedErrno) : WSAECONNRESET;
            return SOCKET_ERROR;
        }
        int left = m_nReceiveTimeout > 0 ? MsUntil(deadline) : 0;
        if (left < 0) {
            m_nLastError = WSAETIMEDOUT;
            return SOCKET_ERROR;
        }
        int w = WaitFor(m_hSocket, e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, left);
        if (w != 1) {
            m_nLastError = w == 0 ? WSAETIMEDOUT : ErrorFromErrno(errno);
            return SOCKET_ERROR;
        }
    }
}

BOOL CSocket::HasInput() const
{
    if (m_hSocket < 0)
        return FALSE;
    if (m_tls)
        return SSL_pending(m_tls->ssl) > 0;
    char c;
    return ::recv(m_hSocket, &c, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

void CSocket::Close()
{
    if (m_tls) {
        // close_notify when there is room for it; a closing socket waits for nothing.
        if (SSL_is_init_finished(m_tls->ssl))
            SSL_shutdown(m_tls->ssl);
        m_tls.reset();
        ERR_clear_error();
    }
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
