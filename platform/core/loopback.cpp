#include "platform/loopback.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/wait.h"

namespace platform {
namespace {

constexpr std::size_t REQUEST_HEAD_LIMIT = 16 * 1024;
constexpr int REQUEST_WAIT_MS = 5000;

}  // namespace

// getrandom may be interrupted or give fewer bytes than asked, hence the loop. After false the
// buffer may be partly filled and must not be used.
bool RandomBytes(void* buffer, std::size_t size)
{
    auto* p = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        ssize_t n = ::getrandom(p, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

CLoopbackListener::~CLoopbackListener() { Close(); }

bool CLoopbackListener::Open(std::string& error)
{
    Close();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one; getsockname then reads the choice back into a.
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_fd, 4) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        error = std::strerror(errno);
        Close();
        return false;
    }
    m_nPort = ntohs(a.sin_port);
    return true;
}

// Returns 1 with target set and a client waiting for Answer, 0 when the time is up, and -1 when
// the listener is closed or fails. A timeoutMs of 0 tries without waiting for a connection.
int CLoopbackListener::NextRequest(int timeoutMs, std::string& target)
{
    if (m_fd < 0)
        return -1;
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        if (timeoutMs > 0 && left <= 0)
            return 0;
        int ready = timeoutMs > 0 ? WaitForDescriptor(m_fd, POLLIN, left) : 1;
        if (ready < 0)
            return -1;
        if (ready == 0)
            return 0;
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        int fd = ::accept4(m_fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // These errors concern a connection that vanished or a call that was interrupted; the
            // listener itself still works.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
                return -1;
            if (timeoutMs == 0)
                return 0;
            continue;
        }
        // Bound to 127.0.0.1, nothing else can reach it; checked all the same.
        if (peer.sin_family != AF_INET || peer.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) {
            ::close(fd);
            continue;
        }
        std::string head;
        // The head has its own time limit, counted from the accept, so a client that connects and
        // stays silent is given up.
        const auto headEnd = Clock::now() + std::chrono::milliseconds(REQUEST_WAIT_MS);
        bool whole = false;
        while (head.size() < REQUEST_HEAD_LIMIT) {
            int wait = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(headEnd - Clock::now()).count());
            if (wait <= 0 || WaitForDescriptor(fd, POLLIN, wait) != 1)
                break;
            char buf[2048];
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                break;
            head.append(buf, static_cast<std::size_t>(n));
            // The blank line may be split between two reads, so the whole text so far is searched,
            // not just the new piece.
            if (head.find("\r\n\r\n") != std::string::npos || head.find("\n\n") != std::string::npos) {
                whole = true;
                break;
            }
        }
        std::size_t sp1 = head.find(' ');
        // Without a first space the search is skipped, because npos + 1 would wrap to 0 and start
        // over at the beginning.
        std::size_t sp2 = sp1 == std::string::npos ? sp1 : head.find(' ', sp1 + 1);
        if (!whole || head.compare(0, 4, "GET ") != 0 || sp2 == std::string::npos) {
            ::close(fd);
            if (timeoutMs == 0)
                return 0;
            continue;
        }
        // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so 6 characters from position 4
        // give "/a?b=1".
        target = head.substr(sp1 + 1, sp2 - sp1 - 1);
        m_client = fd;
        return 1;
    }
}

void CLoopbackListener::Answer(int status, const std::string& text)
{
    if (m_client < 0)
        return;
    std::string reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Bad Request";
    std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                        "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(text.size()) +
                        "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + text;
    std::size_t sent = 0;
    while (sent < reply.size()) {
        // A client that has already gone would otherwise raise SIGPIPE, which ends the program by
        // default.
        ssize_t n = ::send(m_client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // The socket does not block, so a full send buffer is waited out here; a client that
            // stops reading loses the rest of the reply.
            if (WaitForDescriptor(m_client, POLLOUT, REQUEST_WAIT_MS) != 1)
                break;
        } else {
            break;
        }
    }
    ::shutdown(m_client, SHUT_WR);
    ::close(m_client);
    m_client = -1;
}

void CLoopbackListener::Close()
{
    if (m_client >= 0)
        ::close(m_client);
    m_client = -1;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_nPort = 0;
}

}  // namespace platform
