// The blocking stream socket and the socket layer's start-up, over POSIX sockets.
// Names resolve through the system resolver (IPv4 and IPv6); connections are always
// direct, never through a proxy. Every wait may be bounded by a time-out and goes
// through the one repaint-only wait (platform/wait.h). A connection can be turned into
// TLS (OpenSSL) at any point, from the first byte or after a STARTTLS.
#pragma once

#include <memory>
#include <string>

#include "platform/socket_errors.h"
#include "platform/types.h"

namespace platform {
class TlsChannel;
}  // namespace platform

// Starts the socket layer: TRUE when stream sockets can be made in this process.
BOOL AfxSocketInit();

class CSocket {
public:
    CSocket();
    ~CSocket();
    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;

    // A stream socket, no local port, no local address.
    BOOL Create();
    // Resolves host (a name, a dotted IPv4 or an IPv6 literal) and connects to the
    // first of its addresses that answers, within the connect time-out.
    BOOL Connect(const char* host, UINT port);
    // Sends all len bytes, or fails: returns len or SOCKET_ERROR.
    int Send(const void* buf, int len, int flags = 0);
    // Returns the number of bytes received (at most len), 0 when the peer has
    // closed, or SOCKET_ERROR (also when the receive time-out ends the wait).
    int Receive(void* buf, int len, int flags = 0);
    // Whether bytes have arrived that no Receive has taken yet; never waits.
    BOOL HasInput() const;
    // Closes the socket; Create may be called again.
    void Close();

    // TLS 1.2 or later over the open connection, as its client. The peer's chain must
    // lead to the system's trust store (OpenSSL's default paths, so SSL_CERT_FILE and
    // SSL_CERT_DIR count) and name host: a DNS name (also sent as SNI) or an address
    // for an IP literal. The handshake is bounded by the receive time-out. On FALSE,
    // GetLastError() is SOCKET_ETLSCERT, SOCKET_ETLS, WSAETIMEDOUT or a socket
    // error, and GetTlsErrorText() says why in words. Send and Receive go through
    // TLS from now until Close.
    BOOL StartTls(const char* host);
    BOOL IsTls() const { return m_tls != nullptr; }
    const std::string& GetTlsErrorText() const { return m_strTlsError; }

    // Time-outs in milliseconds; 0 waits as long as the system does. The send
    // time-out bounds each wait for room to send, so it ends a stalled transfer only.
    void SetConnectTimeout(int ms) { m_nConnectTimeout = ms; }
    void SetReceiveTimeout(int ms) { m_nReceiveTimeout = ms; }
    void SetSendTimeout(int ms) { m_nSendTimeout = ms; }
    // TCP_NODELAY, kept for every connection this object makes.
    BOOL SetNoDelay(BOOL bNoDelay);
    // Whether the open connection has TCP_NODELAY set.
    BOOL GetNoDelay() const;

    // The local address of the connection ("192.0.2.1" or "2001:db8::1").
    BOOL GetSockName(std::string& address, UINT& port) const;
    BOOL IsOpen() const { return m_hSocket >= 0; }

    int GetLastError() const { return m_nLastError; }

private:
    int NewDescriptor(int family);

    int m_hSocket = -1;
    int m_nFamily = 0;
    BOOL m_bCreated = FALSE;
    BOOL m_bNoDelay = FALSE;
    int m_nConnectTimeout = 0;
    int m_nReceiveTimeout = 0;
    int m_nSendTimeout = 0;
    int m_nLastError = 0;
    std::unique_ptr<platform::TlsChannel> m_tls;
    std::string m_strTlsError;
};
