/*
 * Plays a scripted SMTP exchange with one client, on a thread of its own. Serve accepts the
 * connection, reads command lines and has Play look up and send the answer for each; after a 354
 * reply to DATA it collects the message and plays the "END" step. Input passes through m_buffer,
 * so bytes that arrive early are kept for the next read. The client's pump calls are counted in
 * file-wide state, which Play uses to time answers sent in pieces. Script the answers before
 * Start, and call Join before reading what was received.
 */
#include "tests/support/fake_smtp_server.h"

#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
std::mutex g_pumpMutex;
std::condition_variable g_pumpCv;
// Guarded by g_pumpMutex and shared by all servers in the process. It is not reset, so callers
// compare it with an earlier reading.
unsigned long g_pumps = 0;

unsigned long Pumps()
{
    std::lock_guard<std::mutex> l(g_pumpMutex);
    return g_pumps;
}

// Waits until the client has started a wait since mark: a wait pumps only once it
// has found nothing to read, so it has taken what was sent before.
void WaitForClientToWait(unsigned long mark)
{
    std::unique_lock<std::mutex> l(g_pumpMutex);
    // The predicate also covers a pump that came before this call: with mark 5 and the count
    // already 6 it returns at once. After 10 seconds the next piece is sent regardless.
    g_pumpCv.wait_for(l, std::chrono::seconds(10), [&] { return g_pumps > mark; });
}
}  // namespace

void FakeSmtpServer::Pump()
{
    {
        std::lock_guard<std::mutex> l(g_pumpMutex);
        ++g_pumps;
    }
    g_pumpCv.notify_all();
}

unsigned long FakeSmtpServer::PumpCount() { return Pumps(); }

FakeSmtpServer::FakeSmtpServer(bool ipv6)
{
    // By default every step succeeds. EHLO has no entry, so Play answers it with 500 and the
    // client has to go on with HELO.
    m_answers = {
        {"greeting", Reply("220 fake.example ESMTP\r\n")},
        {"HELO", Reply("250 fake.example\r\n")},
        {"MAIL", Reply("250 2.1.0 Ok\r\n")},
        {"RCPT", Reply("250 2.1.5 Ok\r\n")},
        {"DATA", Reply("354 End data with <CR><LF>.<CR><LF>\r\n")},
        {"END", Reply("250 2.0.0 Ok: queued\r\n")},
        {"QUIT", Reply("221 2.0.0 Bye\r\n")},
    };
    int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage ss{};
    socklen_t len;
    if (ipv6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        len = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *a;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
        ::close(fd);
        return;
    }
    // The port and the socket are stored only once everything has worked; an earlier return leaves
    // 0 and -1, which Listening reports as false.
    m_port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    m_listen = fd;
}

FakeSmtpServer::~FakeSmtpServer()
{
    // Set before the join so that the thread's waits end within about 20 ms instead of running to
    // their limit.
    m_stop = true;
    Join();
    if (m_listen >= 0)
        ::close(m_listen);
}

// A step not in the table is ignored. Call it before Start, as the thread reads the table without
// a lock.
void FakeSmtpServer::Set(const std::string& step, Answer answer)
{
    for (auto& a : m_answers)
        if (a.first == step)
            a.second = std::move(answer);
}

void FakeSmtpServer::Start() { m_thread = std::thread([this] { Serve(); }); }

void FakeSmtpServer::Join()
{
    // Makes a second call harmless, such as the destructor's after a test has joined, and covers a
    // server that was not started.
    if (m_thread.joinable())
        m_thread.join();
}

// Readable, or false once the server is told to stop or nothing came for long.
bool FakeSmtpServer::WaitReadable(int fd)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!m_stop && std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0)
            return true;
    }
    return false;
}

bool FakeSmtpServer::ReadLine(int fd, std::string& line)
{
    for (;;) {
        std::size_t nl = m_buffer.find("\r\n");
        if (nl != std::string::npos) {
            line = m_buffer.substr(0, nl);
            m_buffer.erase(0, nl + 2);
            return true;
        }
        if (!WaitReadable(fd))
            return false;
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        m_buffer.append(buf, static_cast<std::size_t>(n));
    }
}

bool FakeSmtpServer::ReadData(int fd)
{
    for (;;) {
        // The CR LF put in front lets one search also find an end mark at the very start, which is
        // how an empty message arrives.
        std::string all = "\r\n" + m_buffer;
        std::size_t end = all.find("\r\n.\r\n");
        if (end != std::string::npos) {
            // The offset in all is two more than in m_buffer, and the mark is five long, hence 3.
            // For "Hi\r\n.\r\n" the match is at 4 and all 7 bytes are taken; an empty message
            // matches at 0 and gives 3. Doubled dots are left as sent.
            m_data = m_buffer.substr(0, end + 3);
            m_buffer.erase(0, end + 3);
            return true;
        }
        if (!WaitReadable(fd))
            return false;
        char buf[65536];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        m_buffer.append(buf, static_cast<std::size_t>(n));
    }
}

// Answers one step; false when the exchange ends here.
bool FakeSmtpServer::Play(int fd, const std::string& step)
{
    Answer answer = Reply("500 5.5.2 Error: command not recognized\r\n");
    for (const auto& a : m_answers)
        if (a.first == step)
            answer = a.second;
    unsigned long mark = 0;
    for (std::size_t i = 0; i < answer.pieces.size(); ++i) {
        if (i > 0)
            WaitForClientToWait(mark);
        // Read before the send: the client could take the piece and pump before a later reading,
        // and that pump would then be missed.
        mark = Pumps();
        const std::string& piece = answer.pieces[i];
        // MSG_NOSIGNAL turns a write to a closed connection into an error; the default SIGPIPE
        // would end the test process.
        if (::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(piece.size()))
            return false;
    }
    if (answer.then == Answer::StopReading) {
        int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        while (!m_release && !m_stop) {
            pollfd p{fd, 0, 0};
            ::poll(&p, 1, 20);
        }
        return false;
    }
    if (answer.then == Answer::Silent) {
        // Until the client gives up and closes.
        char buf[4096];
        while (WaitReadable(fd) && ::recv(fd, buf, sizeof buf, 0) > 0) {
        }
        return false;
    }
    return answer.then == Answer::Continue;
}

void FakeSmtpServer::Serve()
{
    if (m_listen < 0 || !WaitReadable(m_listen))
        return;
    int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    // Sends each piece at once rather than letting TCP hold a small one back until the last is
    // acknowledged.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    bool go = Play(fd, "greeting");
    while (go) {
        std::string line;
        if (!ReadLine(fd, line))
            break;
        m_commands.push_back(line);
        // Upper case to match the table, so "mail FROM:<a>" plays "MAIL". A shorter line gives a
        // shorter verb, which finds no entry.
        std::string verb = line.substr(0, 4);
        for (char& c : verb)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        go = Play(fd, verb);
        if (go && verb == "DATA") {
            // The pieces are joined first because the code itself may be split, as in "35" and "4
            // End". With any other reply no message follows, and the next line is read as a
            // command.
            std::string reply;
            for (const auto& a : m_answers)
                if (a.first == "DATA")
                    for (const auto& piece : a.second.pieces)
                        reply += piece;
            if (reply.rfind("354", 0) == 0)
                go = ReadData(fd) && Play(fd, "END");
        }
        if (verb == "QUIT")
            break;
    }
    ::close(fd);
}
