// TLS over a connected non-blocking socket descriptor, as its client (OpenSSL 3,
// loaded at the first use). Results and reasons are the socket's
// (platform/socket_errors.h); every wait goes through the one wait (platform/wait.h).
#pragma once

#include <memory>
#include <string>

namespace platform {

class TlsChannel {
public:
    // The handshake with host over fd (see CSocket::StartTls), bounded by timeoutMs
    // (0: no bound); null when it fails, with the socket's error and the reason.
    static std::unique_ptr<TlsChannel> Start(int fd, const char* host, int timeoutMs, int& error, std::string& reason);
    // Sends a close_notify when the handshake was done.
    ~TlsChannel();
    TlsChannel(const TlsChannel&) = delete;
    TlsChannel& operator=(const TlsChannel&) = delete;

    // As CSocket::Send and Receive; each wait bounded by timeoutMs.
    int Send(const char* p, int len, int timeoutMs, int& error);
    int Receive(void* buf, int len, int timeoutMs, int& error);
    // Decrypted bytes that no Receive has taken yet.
    bool HasInput() const;

private:
    struct State;
    TlsChannel(int fd, std::unique_ptr<State> state);
    int m_fd;
    std::unique_ptr<State> m_state;
};

}  // namespace platform
