// An SMTP server that takes messages and does nothing with them: it answers every
// command and reads the message data up to its end mark, so that a benchmark of
// clients measures the clients. One connection at a time, on 127.0.0.1; the port is
// printed on the first line of standard output.
#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

const char kMark[] = "\r\n.\r\n";

// The first end mark in [p, end), or nullptr. Sixteen places a step: a body of lone
// dots is full of near misses that would keep a plain search busy longer than any
// client takes to send it.
const char* FindMark(const char* p, const char* end)
{
    const char* q = p;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), dot = _mm_set1_epi8('.');
    auto at = [](const char* s) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)); };
    for (; end - q >= 20; q += 16) {
        __m128i m = _mm_and_si128(_mm_cmpeq_epi8(at(q), cr), _mm_cmpeq_epi8(at(q + 1), lf));
        m = _mm_and_si128(m, _mm_cmpeq_epi8(at(q + 2), dot));
        m = _mm_and_si128(m, _mm_and_si128(_mm_cmpeq_epi8(at(q + 3), cr), _mm_cmpeq_epi8(at(q + 4), lf)));
        if (int bits = _mm_movemask_epi8(m))
            return q + __builtin_ctz(static_cast<unsigned>(bits));
    }
#endif
    return static_cast<const char*>(memmem(q, static_cast<std::size_t>(end - q), kMark, 5));
}

bool SendAll(int fd, const char* text)
{
    std::size_t n = std::strlen(text);
    return ::send(fd, text, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
}

void Serve(int fd)
{
    if (!SendAll(fd, "220 discard\r\n"))
        return;
    std::vector<char> buf(1 << 20);
    std::string line;
    bool data = false;
    char tail[4] = {'\r', '\n', 0, 0};  // the line end before the data counts for the mark
    std::size_t tailLen = 2;
    for (;;) {
        ssize_t got = ::recv(fd, buf.data(), buf.size(), 0);
        if (got <= 0)
            return;
        const char* p = buf.data();
        const char* end = p + got;
        while (p < end) {
            if (data) {
                // The end mark, also when it is cut between two reads: the last bytes
                // before this read go in front of its first ones.
                char join[8];
                std::size_t head = std::min<std::size_t>(4, end - p);
                std::memcpy(join, tail, tailLen);
                std::memcpy(join + tailLen, p, head);
                const char* after = nullptr;
                if (auto* m = static_cast<const char*>(memmem(join, tailLen + head, kMark, 5)))
                    after = p + (m + 5 - join - tailLen);
                else if (const char* m2 = FindMark(p, end))
                    after = m2 + 5;
                if (!after) {
                    std::string last(tail, tailLen);
                    last.append(end - head, head);
                    last.erase(0, last.size() - std::min<std::size_t>(4, last.size()));
                    std::memcpy(tail, last.data(), last.size());
                    tailLen = last.size();
                    break;
                }
                data = false;
                p = after;
                if (!SendAll(fd, "250 taken\r\n"))
                    return;
                continue;
            }
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
            line.append(p, nl ? nl + 1 : end);
            p = nl ? nl + 1 : end;
            if (!nl)
                break;
            std::string verb = line.substr(0, 4);
            for (char& c : verb)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            line.clear();
            if (verb == "DATA") {
                data = true;
                tail[0] = '\r';
                tail[1] = '\n';
                tailLen = 2;
                if (!SendAll(fd, "354 go on\r\n"))
                    return;
            } else if (verb == "QUIT") {
                SendAll(fd, "221 bye\r\n");
                return;
            } else if (!SendAll(fd, "250 ok\r\n")) {
                return;
            }
        }
    }
}

}  // namespace

int main()
{
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        std::perror("discard_server");
        return 1;
    }
    std::printf("%d\n", ntohs(a.sin_port));
    std::fflush(stdout);
    for (;;) {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        Serve(fd);
        ::close(fd);
    }
}
