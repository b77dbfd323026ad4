// The loopback listener of a browser sign-in (RFC 8252 section 7.3): bound to
// 127.0.0.1 only, at a port the system chooses, for one request.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Bytes from the system's random source (getrandom); FALSE when it gave none.
bool RandomBytes(void* buffer, std::size_t size);

class CLoopbackListener {
public:
    CLoopbackListener() = default;
    ~CLoopbackListener();
    CLoopbackListener(const CLoopbackListener&) = delete;
    CLoopbackListener& operator=(const CLoopbackListener&) = delete;

    // Listens on 127.0.0.1; FALSE with the reason.
    bool Open(std::string& error);
    int Port() const { return m_nPort; }
    bool IsOpen() const { return m_fd >= 0; }

    // Waits at most timeoutMs (0: looks only) for a browser's request; 1 with its
    // target ("/?code=..."), 0 when none came in time, -1 when the listener failed.
    // A connection that sends no whole request head in a few seconds is dropped.
    int NextRequest(int timeoutMs, std::string& target);
    // Answers the request NextRequest gave with a plain page and ends its connection.
    void Answer(int status, const std::string& text);
    // No more connections are taken.
    void Close();

private:
    int m_fd = -1;
    int m_client = -1;
    int m_nPort = 0;
};

}  // namespace platform
