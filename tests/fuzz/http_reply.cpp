// The update check against a web server on loopback that answers with the input, as
// raw bytes, and then closes. A release may count only when the reply came whole:
// all the bytes its Content-Length announces, or, chunked, up to the last chunk.
#include <QCoreApplication>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "about/update_fetch.h"
#include "platform/http.h"
#include "platform/qt/event_loop.h"
#include "platform/wait.h"
#include "tests/fuzz/loopback.h"

namespace {

int g_listener = -1;
int g_port = 0;

void Pump() { QCoreApplication::processEvents(); }

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Whether the reply as sent was whole: it announced no more body than it carried.
// Header lines end in LF or CR LF; the first empty one ends the header. A chunked
// reply, and one whose framing readers may take apart differently (a header line
// that is not "token: value", RFC 9110 section 5.1, or a length that is not one
// number), are left to the client's reader.
bool IsTokenChar(unsigned char c) { return std::isalnum(c) || (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c)); }

bool Whole(const std::string& reply)
{
    std::size_t at = 0;
    bool statusLine = true, chunked = false, haveLength = false;
    unsigned long long length = 0;
    for (;;) {
        std::size_t nl = reply.find('\n', at);
        if (nl == std::string::npos)
            return true;  // no body: nothing was announced that did not come
        std::string line = reply.substr(at, nl - at);
        at = nl + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() && !statusLine)
            break;
        if (!statusLine) {
            std::size_t colon = line.find(':');
            if (colon == 0 || colon == std::string::npos)
                return true;
            for (std::size_t i = 0; i < colon; ++i)
                if (!IsTokenChar(static_cast<unsigned char>(line[i])))
                    return true;
        }
        statusLine = false;
        line = Lower(line);
        if (line.rfind("transfer-encoding:", 0) == 0 && line.find("chunked") != std::string::npos)
            chunked = true;
        if (line.rfind("content-length:", 0) == 0) {
            // Only one value of digits alone (blanks around it) is a length; readers
            // differ on what to make of any other, or of two.
            if (haveLength)
                return true;
            std::size_t first = line.find_first_not_of(" \t", 15), last = line.find_last_not_of(" \t");
            if (first == std::string::npos || last - first > 12)
                return true;
            for (std::size_t i = first; i <= last; ++i) {
                if (!std::isdigit(static_cast<unsigned char>(line[i])))
                    return true;
                length = length * 10 + static_cast<unsigned>(line[i] - '0');
            }
            haveLength = true;
        }
    }
    return chunked || !haveLength || reply.size() - at >= length;
}

// Reads the request up to its empty line, sends the reply and closes.
void Answer(int fd, const std::string& reply)
{
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd q{fd, POLLIN, 0};
        ssize_t n = ::poll(&q, 1, 2000) > 0 ? ::recv(fd, buf, sizeof buf, 0) : -1;
        if (n <= 0)
            break;
        request.append(buf, static_cast<std::size_t>(n));
    }
    ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Loopback only: no proxy, and the maker's site is the peer below.
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(v);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QCoreApplication app(*argc, *argv);
    platform::SetWaitPump(&Pump);
    // The reply's news are Qt events: the waits block on them.
    platform::SetWaitBlocker(&platform::BlockOnEvents);
    // The exchange is linked in, not loaded from beside the program.
    platform::UseLinkedHttp(WendlowHttpModule());

    g_listener = ListenOnLoopback(g_port);
    setenv("WENDLOW_MAKER_URL", ("http://127.0.0.1:" + std::to_string(g_port)).c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string reply(reinterpret_cast<const char*>(data), size);
    // A redirect elsewhere would leave loopback.
    if (Lower(reply).find("location") != std::string::npos)
        return 0;
    // Every connection gets the same answer: the client may ask again on a new one.
    std::atomic<bool> done{false};
    std::thread server([&reply, &done] {
        while (!done) {
            pollfd p{g_listener, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0)
                continue;
            int fd = ::accept4(g_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                Answer(fd, reply);
        }
    });
    ReleaseCheck check = FetchRelease("127.0.0.1:" + std::to_string(g_port), "/wendlow.ver", 5000);
    done = true;
    server.join();
    if (check.nRelease != 0 && !Whole(reply)) {
        std::fprintf(stderr, "release %d counted from a reply that was cut short\n", check.nRelease);
        std::abort();
    }
    return 0;
}
