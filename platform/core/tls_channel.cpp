// TLS over a socket descriptor: the handshake with the host's checks, sending and
// receiving, each wait bounded.
#include "platform/core/tls_channel.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "platform/core/openssl.h"
#include "platform/core/socket_errno.h"
#include "platform/wait.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until deadline, rounded up so that no wait ends early; -1 once
// it has passed.
int MsUntil(Clock::time_point deadline)
{
    // One deadline is turned into the remaining time before each wait, so that several short waits
    // share one bound.
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return -1;
    // Any time left gives at least 1: 0.3 ms becomes 1. A result of 0 is therefore impossible,
    // which matters because WaitForDescriptor takes 0 as no bound at all.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// The reason at the end of OpenSSL's error queue, in its own words.
std::string OpenSslReason(const char* fallback)
{
    // Peeking leaves the entry in the queue, so the callers clear the queue before each operation
    // whose errors they want to read.
    unsigned long e = ERR_peek_last_error();
    const char* r = e ? ERR_reason_error_string(e) : nullptr;
    return r ? r : fallback;
}

// Parses the text only and looks nothing up. The buffer has the size of an IPv6 address, which
// also holds an IPv4 one.
bool IsAddressLiteral(const char* host)
{
    unsigned char buf[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host, buf) == 1 || ::inet_pton(AF_INET6, host, buf) == 1;
}

}  // namespace

// Owns the context and the session, either of which may still be null when Start gives up early.
// The descriptor is not closed here, because SSL_set_fd leaves it with the caller. The error queue
// belongs to the thread, so it is emptied for whatever uses OpenSSL next.
struct TlsChannel::State {
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    ~State()
    {
        if (ssl)
            SSL_free(ssl);
        if (ctx)
            SSL_CTX_free(ctx);
        ERR_clear_error();
    }
};

TlsChannel::TlsChannel(int fd, std::unique_ptr<State> state) : m_fd(fd), m_state(std::move(state)) {}

// The state is a member and is freed after this body, so the session is still valid here. The
// descriptor must still be open as well.
TlsChannel::~TlsChannel()
{
    // close_notify when there is room for it; a closing socket waits for nothing.
    if (SSL_is_init_finished(m_state->ssl))
        SSL_shutdown(m_state->ssl);
}

std::unique_ptr<TlsChannel> TlsChannel::Start(int fd, const char* host, int timeoutMs, int& error, std::string& reason)
{
    // This has to come before any other OpenSSL call, since the library is loaded at its first
    // use.
    if (!openssl::Load(reason)) {
        error = SOCKET_ETLS;
        return nullptr;
    }
    ERR_clear_error();
    auto state = std::make_unique<State>();
    State& t = *state;
    // The reason is copied before the state is destroyed on return, so every early exit below
    // frees what was made so far.
    auto fail = [&](int e, const std::string& why) {
        error = e;
        reason = why;
        return nullptr;
    };
    t.ctx = SSL_CTX_new(TLS_client_method());
    if (!t.ctx)
        return fail(SOCKET_ETLS, OpenSslReason("no TLS context"));
    SSL_CTX_set_min_proto_version(t.ctx, TLS1_2_VERSION);
    // A server that drops the connection without close_notify reads as closed, as
    // a plain connection does.
    SSL_CTX_set_options(t.ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // With partial writes SSL_write may take fewer bytes than offered, which the loop in Send
    // allows for. The second mode lets a retry pass the same data from another address.
    SSL_CTX_set_mode(t.ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // A certificate that fails the check ends the handshake inside SSL_connect; the cause is read
    // from the verify result below.
    SSL_CTX_set_verify(t.ctx, SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_set_default_verify_paths(t.ctx) != 1)
        return fail(SOCKET_ETLS, OpenSslReason("the system's trust store cannot be read"));
    t.ssl = SSL_new(t.ctx);
    if (!t.ssl || SSL_set_fd(t.ssl, fd) != 1)
        return fail(SOCKET_ETLS, OpenSslReason("no TLS session"));
    // The parameters belong to the session and are not freed here. An address is compared with the
    // certificate's IP entries, a name with its host names. Only a name is also sent to the
    // server, as the server name extension does not carry addresses.
    X509_VERIFY_PARAM* param = SSL_get0_param(t.ssl);
    if (IsAddressLiteral(host)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(param, host) != 1)
            return fail(SOCKET_ETLS, "bad address");
    } else {
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (SSL_set1_host(t.ssl, host) != 1 || SSL_set_tlsext_host_name(t.ssl, host) != 1)
            return fail(SOCKET_ETLS, "bad host name");
    }

    // One deadline covers the whole handshake: with 5000 ms, a first wait of 2000 leaves 3000 for
    // the rest.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        ERR_clear_error();
        int r = SSL_connect(t.ssl);
        // Saved at once, because the calls that follow may change errno.
        const int savedErrno = errno;
        if (r == 1)
            return std::unique_ptr<TlsChannel>(new TlsChannel(fd, std::move(state)));
        int e = SSL_get_error(t.ssl, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            // Without a bound, 0 is passed on, which WaitForDescriptor takes as waiting without
            // end.
            int left = timeoutMs > 0 ? MsUntil(deadline) : 0;
            if (left < 0)
                return fail(WSAETIMEDOUT, "no answer in time");
            int w = WaitForDescriptor(fd, e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, left);
            if (w == 0)
                return fail(WSAETIMEDOUT, "no answer in time");
            if (w < 0)
                return fail(SocketErrorFromErrno(errno), "connection error");
            continue;
        }
        // Checked before the general cases, so that a bad certificate or a host mismatch gets its
        // own error code and text.
        long verify = SSL_get_verify_result(t.ssl);
        if (verify != X509_V_OK)
            return fail(SOCKET_ETLSCERT, X509_verify_cert_error_string(verify));
        if (e == SSL_ERROR_SYSCALL || e == SSL_ERROR_ZERO_RETURN)
            return fail(savedErrno ? SocketErrorFromErrno(savedErrno) : WSAECONNRESET,
                        ERR_peek_last_error() ? OpenSslReason("") : "the server closed the connection");
        return fail(SOCKET_ETLS, OpenSslReason("unknown failure"));
    }
}

// Returns len once everything is written. After a failure part of the data may already be out, and
// the count is not reported. The timeout applies to each wait separately, so several stalls can
// add up to more than timeoutMs.
int TlsChannel::Send(const char* p, int len, int timeoutMs, int& error)
{
    int sent = 0;
    while (sent < len) {
        ERR_clear_error();
        int n = SSL_write(m_state->ssl, p + sent, len - sent);
        const int savedErrno = errno;
        if (n > 0) {
            sent += n;
            continue;
        }
        int e = SSL_get_error(m_state->ssl, n);
        // TLS may have to read before it can go on writing, so the wait follows what OpenSSL asks
        // for, not the direction of the call.
        if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) {
            int w = WaitForDescriptor(m_fd, e == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN, timeoutMs);
            // sent is unchanged, so the retry offers the same bytes again, as OpenSSL requires.
            if (w == 1)
                continue;
            error = w == 0 ? WSAETIMEDOUT : SocketErrorFromErrno(errno);
            return SOCKET_ERROR;
        }
        error = e == SSL_ERROR_SYSCALL && savedErrno ? SocketErrorFromErrno(savedErrno) : WSAECONNRESET;
        return SOCKET_ERROR;
    }
    return len;
}

// Returns what the first successful SSL_read gives, which may be less than len. Unlike Send, it
// holds one deadline over all its waits, because the descriptor can become readable without
// yielding application data, for example when only part of a record has arrived.
int TlsChannel::Receive(void* buf, int len, int timeoutMs, int& error)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        ERR_clear_error();
        // Reading comes before waiting: bytes already decrypted inside OpenSSL do not make the
        // descriptor readable.
        int n = SSL_read(m_state->ssl, buf, len);
        const int savedErrno = errno;
        if (n > 0)
            return n;
        int e = SSL_get_error(m_state->ssl, n);
        // Both an orderly close_notify and an end of stream without an errno count as the end of
        // the data.
        if (e == SSL_ERROR_ZERO_RETURN || (e == SSL_ERROR_SYSCALL && savedErrno == 0))
            return 0;
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
            error = e == SSL_ERROR_SYSCALL ? SocketErrorFromErrno(savedErrno) : WSAECONNRESET;
            return SOCKET_ERROR;
        }
        int left = timeoutMs > 0 ? MsUntil(deadline) : 0;
        if (left < 0) {
            error = WSAETIMEDOUT;
            return SOCKET_ERROR;
        }
        int w = WaitForDescriptor(m_fd, e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, left);
        if (w != 1) {
            error = w == 0 ? WSAETIMEDOUT : SocketErrorFromErrno(errno);
            return SOCKET_ERROR;
        }
    }
}

// Counts only what is held inside OpenSSL and does not touch the socket. Polling the descriptor
// does not show these bytes.
bool TlsChannel::HasInput() const { return SSL_pending(m_state->ssl) > 0; }

}  // namespace platform
